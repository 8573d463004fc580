// An event file as entries put first one after the other leave it, kept as
// a window over every entry in the order it came to the head: the file's
// old entries from the deepest up, then the new ones taken. Behind the
// newest entry the file keeps the run of entries of its time (not
// counted), then entries while fewer than kAenKeptRecords pieces are
// counted; the deeper ones are cut. The window only moves up, so a merge of
// many entries costs what their number and the file's do.
//
// Entries is what the window looks at, by position in that order:
//   bool same_time(size_t a, size_t b) const;  // of one time
//   bool joins_run(size_t at) const;           // may stand in a run
//   int pieces(size_t at) const;               // what it counts for
//   std::string_view key(size_t at) const;     // what an identical entry shares
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "daemon/event_log.h"

template <class Entries>
class HeadWindow {
  public:
    // The old file: entries [0, old_count). track: keep a look-up of the
    // keys in the window, for holds().
    HeadWindow(const Entries& entries, size_t old_count, bool track)
        : entries_(entries), high_(old_count), track_(track) {
        if (high_ > 0) {
            while (run_ + 1 < high_ && in_run(high_ - 2 - run_, high_ - 1)) run_++;
            for (size_t at = 0; at + 1 + run_ < high_; at++) counted_ += entries_.pieces(at);
        }
        if (track_)
            for (size_t at = 0; at < high_; at++) keys_[entries_.key(at)]++;
    }

    // The entry at high() comes first; what falls behind the cut leaves.
    void put() {
        if (high_ > low_ && in_run(high_ - 1, high_)) {
            // The old head and its run stay uncounted behind the new head.
            run_++;
        } else {
            for (size_t at = high_ - run_ - (high_ > low_ ? 1 : 0); at < high_; at++)
                counted_ += entries_.pieces(at);
            run_ = 0;
        }
        if (track_) keys_[entries_.key(high_)]++;
        high_++;
        // The deepest entry is kept while the pieces above it in the counted
        // part are fewer than kAenKeptRecords.
        while (low_ + 1 + run_ < high_ && counted_ - entries_.pieces(low_) >= kAenKeptRecords) {
            counted_ -= entries_.pieces(low_);
            if (track_) forget(entries_.key(low_));
            low_++;
        }
    }

    // An entry of this key is in the file.
    bool holds(std::string_view key) const {
        const auto found = keys_.find(key);
        return found != keys_.end() && found->second > 0;
    }

    // The file: entries [low(), high()), the head at high() - 1.
    size_t low() const { return low_; }
    size_t high() const { return high_; }

  private:
    // The entry at behind stands in the run of the one at head.
    bool in_run(size_t behind, size_t head) const {
        return entries_.joins_run(behind) && entries_.same_time(behind, head);
    }
    void forget(std::string_view key) {
        const auto found = keys_.find(key);
        if (found != keys_.end() && --found->second == 0) keys_.erase(found);
    }

    const Entries& entries_;
    size_t low_ = 0;
    size_t high_;
    // Entries behind the head in the run of its time.
    size_t run_ = 0;
    // The pieces of the entries below the run.
    long counted_ = 0;
    bool track_;
    std::unordered_map<std::string_view, uint32_t> keys_;
};
