// The pictures folder: read from user-dirs.dirs as the desktop writes it, else the usual one, else
// the current folder.
#include "io/user_dirs.h"

#include <gtest/gtest.h>

#include <set>

namespace skyward {
namespace {

// The search for the pictures folder is tested in its parts: finding the desktop's file, taking a
// folder from its text, and choosing among the candidates. None of it needs a real folder, since
// the text is passed in and the check for existence is a callback.
TEST(UserDirs, ReadsTheLineOfItsKindAsTheDesktopWritesIt) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> dir;
  };
  const std::string home = "/home/ada";
  // A value counts only when quoted and absolute once $HOME is replaced. The variable's name must
  // end there, so $HOMEDIR is refused, not read as the home folder followed by DIR. Of several
  // lines the last valid one wins: "/a" followed by an unquoted b stays "/a".
  const Case cases[] = {
      {"the usual file",
       "# This file is written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
       "/home/ada/Pictures"},
      {"an absolute path", "XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
      {"blanks around the =, no last newline", "  XDG_PICTURES_DIR = \"$HOME/Bilder\"",
       "/home/ada/Bilder"},
      {"escapes and spaces", R"(XDG_PICTURES_DIR="$HOME/My \"Pics\" \\ here")",
       R"(/home/ada/My "Pics" \ here)"},
      {"home itself", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ada"},
      {"a trailing slash", "XDG_PICTURES_DIR=\"$HOME/Pictures/\"\n", "/home/ada/Pictures"},
      {"the last line wins", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/b"},
      {"a bad line does not undo a good one", "XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=b\n",
       "/a"},
      {"another kind only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"a longer kind", "XDG_PICTURES_DIRS=\"/a\"\n", std::nullopt},
      {"commented out", "# XDG_PICTURES_DIR=\"/a\"\n", std::nullopt},
      {"no quotes", "XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},
      {"no closing quote", "XDG_PICTURES_DIR=\"/a\n", std::nullopt},
      {"a relative path", "XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},
      {"another variable", "XDG_PICTURES_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userDir(c.text, "PICTURES", home), c.dir);
  }
  // With no home folder $HOME has no value, and the line is dropped instead of becoming
  // "/Pictures".
  EXPECT_EQ(userDir("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "PICTURES", ""), std::nullopt);
}

TEST(UserDirs, TheFileIsInTheConfigFolder) {
  EXPECT_EQ(userDirsFile("/cfg", "/home/ada"), "/cfg/user-dirs.dirs");
  EXPECT_EQ(userDirsFile(nullptr, "/home/ada"), "/home/ada/.config/user-dirs.dirs");
  EXPECT_EQ(userDirsFile("", "/home/ada"), "/home/ada/.config/user-dirs.dirs");
  EXPECT_EQ(userDirsFile("relative", "/home/ada"), "/home/ada/.config/user-dirs.dirs");
  EXPECT_EQ(userDirsFile(nullptr, ""), std::nullopt);
}

TEST(UserDirs, PicturesGoWhereTheDesktopSaysElseToPicturesElseHere) {
  struct Case {
    const char* name;
    // Empty when there is no file, which is distinct from a file that names no folder.
    std::optional<std::string> text;
    // The folders that exist in this case.
    std::set<std::string> folders;
    std::string chosen;
  };
  const std::string named = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  // With only /h/Pictures present, the named /h/Bilder is passed over for it; with neither, "."
  // remains.
  const Case cases[] = {
      {"named and there", named, {"/h/Bilder", "/h/Pictures"}, "/h/Bilder"},
      {"named but missing", named, {"/h/Pictures"}, "/h/Pictures"},
      {"no file", std::nullopt, {"/h/Pictures"}, "/h/Pictures"},
      {"a file naming none", "# nothing\n", {"/h/Pictures"}, "/h/Pictures"},
      {"nothing there", named, {}, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choosePicturesFolder(c.text, "/h",
                                   [&](const std::string& f) { return c.folders.contains(f); }),
              c.chosen);
  }
  // The callback accepts every folder, so "." shows that without a home folder no path is built
  // from it.
  EXPECT_EQ(choosePicturesFolder(std::nullopt, "", [](const std::string&) { return true; }), ".");
}

}  // namespace
}  // namespace skyward
