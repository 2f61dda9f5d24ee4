// Pictures of the screen taken every so many milliseconds of virtual time, as PNG files named by
// their time: DIR/t00001000.png, DIR/t00002000.png, ...
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/output_file.h"
#include "platform/clock.h"
#include "platform/render.h"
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
  // run when it has one (the names are made as wide as its time needs), else 0. encoders: the
  // threads that encode the pictures (0: as many as suit the machine).
  //
  // The run only copies the screen's state; the encoders make each picture a PNG side by side, a
  // thread of its own writes them in order, each whole under a temporary name, and another
  // flushes those written meanwhile to the disk together and renames them into place. A picture
  // is put in place only when every one before it was written: the first that fails ends the
  // pictures there.
  Snapshots(const Screen& screen, std::string dir, std::int64_t everyMs, std::int64_t lastMs,
            int encoders = 0);
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;
  // Puts every picture taken in place (up to the first that failed).
  ~Snapshots();

  // Listens to the clock; the object must outlive the clock's use.
  void attach(Clock& clock);
  // The clock moved from before to after: one picture for each time crossed, in order.
  void advanced(Cycles before, Cycles after);
  std::int64_t taken() const { return next_ - 1; }
  // Waits until every picture taken is in place. Throws std::runtime_error naming the first that
  // could not be (so does the next picture taken once such a failure is known).
  void finish();

 private:
  // A picture taken, waiting for an encoder.
  struct Job {
    std::int64_t number, ms;
    std::unique_ptr<Display> screen;  // a copy of the screen's state
  };
  // A picture encoded, or the reason it is not.
  struct Encoded {
    std::string path, png, error;
  };

  // A picture written under its temporary name, waiting to be put in place.
  struct Written {
    std::int64_t number;
    OutputFile file;
  };

  void take(std::int64_t ms);
  void encode();
  void place();
  void commit();
  void stop() noexcept;
  // The pictures that may wait for the encoders.
  std::size_t jobRoom() const;
  // Whether the placer has pictures to take now: several in order, or the last of those taken.
  bool placeable() const;
  static constexpr std::size_t kPlaceTogether = 8;
  void throwIfFailed();

  const Screen& screen_;
  std::string dir_;
  std::int64_t everyMs_;
  int digits_;
  std::int64_t next_ = 1;  // the number of the next picture
  int encoderCount_ = 1;
  std::mutex mutex_;
  std::condition_variable room_;                 // a job picked up, a batch placed, a failure
  std::condition_variable jobReady_;             // a job to encode, or the encoders' end
  std::condition_variable encodedReady_;         // the next picture encoded, a failure, or the end
  std::vector<std::unique_ptr<Display>> spare_;  // copies of the screen free for the next
  std::deque<Job> jobs_;                         // taken, not yet picked up by an encoder
  std::map<std::int64_t, Encoded> encoded_;      // encoded, by number, not yet placed
  std::int64_t placed_ = 1;                      // the number of the next picture to write
  std::vector<Written> toCommit_;                // written, waiting to be put in place
  std::size_t open_ = 0;                         // files made and not yet put in place (or dropped)
  std::int64_t handed_ = 1;     // the number after the last picture written (or dropped)
  std::int64_t committed_ = 1;  // the number after the last picture put in place (or dropped)
  std::condition_variable commitReady_;  // pictures written, or the end
  std::int64_t failedAt_ = 0;            // the first picture that failed, else 0
  bool busy_ = false;                    // a batch is being written
  int encoding_ = 0;                     // encoders at work
  int asleep_ = 0;                       // encoders waiting for a job
  bool waking_ = false;                  // one of them is being woken
  bool takerWaiting_ = false, placerWaiting_ = false;
  bool stopEncoding_ = false, stopPlacing_ = false, stopCommitting_ = false;
  std::string error_;  // why the first picture that failed could not be put in place
  std::vector<std::thread> encoders_;
  std::thread placer_, committer_;
};

}  // namespace skyward
