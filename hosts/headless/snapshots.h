// Pictures of the screen taken every so many milliseconds of virtual time, as PNG files named by
// their time: DIR/t00001000.png, DIR/t00002000.png, ...
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/screen.h"

namespace skyward {

// The file name of the picture at ms: "t" and the ms in `digits` digits (more when it needs
// them), ".png".
std::string snapshotName(std::int64_t ms, int digits = 8);
// The digits of every name in a run that lasts up to lastMs: 8, or as many as lastMs needs, so
// that the names of one run sort in time order.
int snapshotDigits(std::int64_t lastMs);

class Snapshots {
 public:
  // Takes a picture each time virtual time reaches every, 2 every, 3 every, ... ms (every > 0),
  // showing the screen as it is at that moment. The directory must exist. lastMs: the end of the
  // run when it has one (the names are made as wide as its time needs), else 0. Each picture is
  // written whole under a temporary name and renamed into place.
  Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs, std::int64_t lastMs);
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;

  // Listens to the clock; the object must outlive the clock's use.
  void attach(Clock& clock);
  // The clock moved from before to after: one picture for each time crossed, in order.
  void advanced(Cycles before, Cycles after);
  std::int64_t taken() const { return next_ - 1; }

 private:
  const Screen& screen_;
  std::string dir_;
  std::int64_t everyMs_;
  int digits_;
  std::int64_t next_ = 1;  // the number of the next picture
};

}  // namespace skyward
