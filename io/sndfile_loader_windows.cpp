// The few libsndfile calls the WAV writer makes, answered on Windows by a writer of its own: 16-bit
// mono PCM, laid out byte for byte as the library lays it out (a 44-byte header, then the samples),
// so that a run writes the same file on every system. A file past the 4 GiB a WAV can say becomes
// an RF64 when it is closed, as the library's automatic choice makes it.
#include <sndfile.h>
#include <stdint.h>  // what the header includes, declared as usual first
#include <stdio.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "io/windows/wide.h"

struct sf_private_tag {
  HANDLE file = INVALID_HANDLE_VALUE;
  int rate = 0;
  bool rf64 = false;            // may grow past a WAV's limit
  std::uint64_t dataBytes = 0;  // samples written, in bytes
  std::string error;            // the first failure's reason
};

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint32_t kRf64HeaderBytes = kHeaderBytes + 36;  // and its ds64 chunk
// The most sample bytes a WAV's 32-bit sizes can count.
constexpr std::uint64_t kMaxWavData = 0xFFFFFFFFull - (kHeaderBytes - 8);

std::string gOpenError = "no file";  // why the last sf_open failed

void put(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void tag(std::vector<unsigned char>& out, const char* t) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(t[i]));
}

std::vector<unsigned char> header(int rate, std::uint64_t dataBytes, bool rf64) {
  std::vector<unsigned char> h;
  const auto r = static_cast<std::uint32_t>(rate);
  tag(h, rf64 ? "RF64" : "RIFF");
  put(h, rf64 ? 0xFFFFFFFFu : dataBytes + kHeaderBytes - 8, 4);
  tag(h, "WAVE");
  if (rf64) {
    tag(h, "ds64");
    put(h, 28, 4);
    put(h, dataBytes + kRf64HeaderBytes - 8, 8);  // the whole file less its first 8 bytes
    put(h, dataBytes, 8);
    put(h, dataBytes / 2, 8);  // samples, one channel
    put(h, 0, 4);              // no table of other chunks
  }
  tag(h, "fmt ");
  put(h, 16, 4);
  put(h, 1, 2);  // PCM
  put(h, 1, 2);  // mono
  put(h, r, 4);
  put(h, r * 2, 4);  // bytes a second
  put(h, 2, 2);      // bytes a frame
  put(h, 16, 2);     // bits a sample
  tag(h, "data");
  put(h, rf64 ? 0xFFFFFFFFu : dataBytes, 4);
  return h;
}

bool writeAt(HANDLE file, std::uint64_t at, const void* data, std::size_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(at);
  DWORD n = 0;
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) &&
         WriteFile(file, data, static_cast<DWORD>(size), &n, nullptr) && n == size;
}

bool readAt(HANDLE file, std::uint64_t at, void* data, std::size_t size) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(at);
  DWORD n = 0;
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) &&
         ReadFile(file, data, static_cast<DWORD>(size), &n, nullptr) && n == size;
}

// Moves the samples up to make room for the ds64 chunk, the last chunk first.
bool makeRoomForRf64(SNDFILE* f) {
  constexpr std::uint64_t kMove = 1 << 20;
  std::vector<unsigned char> chunk(kMove);
  std::uint64_t end = f->dataBytes;
  while (end > 0) {
    const std::uint64_t n = end < kMove ? end : kMove;
    const std::uint64_t from = kHeaderBytes + end - n;
    if (!readAt(f->file, from, chunk.data(), n) ||
        !writeAt(f->file, from + (kRf64HeaderBytes - kHeaderBytes), chunk.data(), n)) {
      return false;
    }
    end -= n;
  }
  return true;
}

void fail(SNDFILE* f, unsigned long error) {
  if (f->error.empty()) f->error = skyward::systemMessage(error);
  errno = skyward::errnoOf(error);
}

}  // namespace

extern "C" {

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
  const int kind = info->format & SF_FORMAT_TYPEMASK;
  if (mode != SFM_WRITE || info->channels != 1 ||
      (info->format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16 ||
      (kind != SF_FORMAT_WAV && kind != SF_FORMAT_RF64) || info->samplerate <= 0) {
    gOpenError = "only 16-bit mono WAV files are written";
    return nullptr;
  }
  auto f = std::make_unique<SNDFILE>();
  f->rate = info->samplerate;
  f->rf64 = kind == SF_FORMAT_RF64;
  f->file = CreateFileW(skyward::wideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f->file == INVALID_HANDLE_VALUE) {
    const unsigned long error = GetLastError();
    gOpenError = "System error : " + skyward::systemMessage(error) + ".";
    errno = skyward::errnoOf(error);
    return nullptr;
  }
  const auto h = header(f->rate, 0, false);
  if (!writeAt(f->file, 0, h.data(), h.size())) {
    const unsigned long error = GetLastError();
    gOpenError = "System error : " + skyward::systemMessage(error) + ".";
    errno = skyward::errnoOf(error);
    CloseHandle(f->file);
    return nullptr;
  }
  return f.release();
}

sf_count_t sf_write_short(SNDFILE* f, const short* samples, sf_count_t n) {
  if (!f->error.empty() || n <= 0) return 0;
  if (!f->rf64 && f->dataBytes + static_cast<std::uint64_t>(n) * 2 > kMaxWavData) {
    f->error = "the sound is too long for a WAV file";
    return 0;
  }
  // Samples as the file holds them: little-endian, as this machine keeps them.
  DWORD written = 0;
  const auto bytes = static_cast<DWORD>(n * 2);
  if (!WriteFile(f->file, samples, bytes, &written, nullptr) || written != bytes) {
    fail(f, written != bytes && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
    f->dataBytes += written;
    return static_cast<sf_count_t>(written / 2);
  }
  f->dataBytes += written;
  return n;
}

int sf_command(SNDFILE*, int, void*, int) {
  return 0;  // the one command sent (the automatic choice of WAV or RF64) is how this writes
}

int sf_close(SNDFILE* f) {
  std::unique_ptr<SNDFILE> file(f);
  bool ok = true;
  if (f->error.empty()) {
    const bool rf64 = f->dataBytes > kMaxWavData;
    if (rf64 && !makeRoomForRf64(f)) ok = false;
    const auto h = header(f->rate, f->dataBytes, rf64);
    if (ok && !writeAt(f->file, 0, h.data(), h.size())) ok = false;
    if (!ok) fail(f, GetLastError());
  }
  if (!CloseHandle(f->file)) ok = false;
  return ok ? 0 : 1;
}

const char* sf_strerror(SNDFILE* f) {
  if (f == nullptr) return gOpenError.c_str();
  return f->error.empty() ? "no error" : f->error.c_str();
}

}  // extern "C"
