// Pictures of the screen taken every so many milliseconds of virtual time, as PNG files named by
// their time: DIR/t00001000.png, DIR/t00002000.png, ...
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/output_file.h"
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
  // written whole under a temporary name as it is taken, and renamed into place by a thread of
  // its own once flushed to the disk, together with the others taken meanwhile.
  Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs, std::int64_t lastMs);
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;
  // Puts every picture taken in place.
  ~Snapshots();

  // Listens to the clock; the object must outlive the clock's use.
  void attach(Clock& clock);
  // The clock moved from before to after: one picture for each time crossed, in order.
  void advanced(Cycles before, Cycles after);
  std::int64_t taken() const { return next_ - 1; }
  // Waits until every picture taken is in place. Throws std::runtime_error naming the first that
  // could not be (so does the next picture taken after such a failure).
  void finish();

 private:
  void take(std::int64_t ms);
  void place();
  void throwIfFailed();

  const Screen& screen_;
  std::string dir_;
  std::int64_t everyMs_;
  int digits_;
  std::int64_t next_ = 1;  // the number of the next picture
  // Pictures written, waiting for the thread to put them in place.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OutputFile> queued_;
  bool busy_ = false;  // a batch is being put in place
  bool stop_ = false;
  std::string error_;  // the first picture that could not be put in place
  std::thread placer_;
};

}  // namespace skyward
