// Virtual time of the board model, counted in system-clock cycles.
//
// Nothing ticks: peripherals compute their state from now() when asked, and
// whatever must happen at a later time (a UART frame ending, an SPI exchange
// completing) is a scheduled event, run in time order as time advances.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

using Cycles = uint64_t;

inline constexpr uint64_t kSysClockHz = 80'000'000;
inline constexpr uint64_t kPbClockHz = 20'000'000;
inline constexpr Cycles kSysPerPbClock = kSysClockHz / kPbClockHz;  // 4
inline constexpr Cycles kSysPerCoreTick = 2;                        // core timer at SYSCLK / 2

inline constexpr Cycles cyclesFromSeconds(double s) { return static_cast<Cycles>(s * kSysClockHz + 0.5); }
inline constexpr double secondsFromCycles(Cycles c) { return static_cast<double>(c) / kSysClockHz; }
inline constexpr double microsFromCycles(Cycles c) { return static_cast<double>(c) * 1e6 / kSysClockHz; }

class Clock {
public:
    using EventId = uint64_t;

    Cycles now() const { return now_; }

    // Runs `fn` when time reaches `at` (at once on the next advance if `at` is
    // not in the future). Events at the same time run in scheduling order.
    EventId schedule(Cycles at, std::function<void()> fn) {
        EventId id = ++lastId_;
        events_.push_back(Event{at, id, std::move(fn)});
        std::push_heap(events_.begin(), events_.end(), later);
        return id;
    }
    // Cancelling an event that has run or was cancelled does nothing.
    void cancel(EventId id) {
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].id != id) continue;
            if (i + 1 != events_.size()) events_[i] = std::move(events_.back());
            events_.pop_back();
            std::make_heap(events_.begin(), events_.end(), later);
            return;
        }
    }

    // Moves time forward to `t`, running every event due on the way.
    void advanceTo(Cycles t) {
        while (!events_.empty() && events_.front().at <= t) {
            std::pop_heap(events_.begin(), events_.end(), later);
            Event e = std::move(events_.back());
            events_.pop_back();
            if (e.at > now_) {
                now_ = e.at;
            }
            e.fn();
        }
        if (t > now_) {
            now_ = t;
        }
    }
    void advanceBy(Cycles c) { advanceTo(now_ + c); }

    std::optional<Cycles> nextEvent() const {
        if (events_.empty()) {
            return std::nullopt;
        }
        return events_.front().at;
    }
    bool hasEvents() const { return !events_.empty(); }

    // Runs every pending event, including those they schedule, in order.
    void drain() {
        while (auto next = nextEvent()) {
            advanceTo(*next);
        }
    }

private:
    // The pending events as a heap, the next (earliest time, then earliest
    // scheduled) first. A board has a handful pending at a time: a heap in
    // one vector schedules and runs each without allocating (a tree and a
    // hash table of them made two nodes per event, some 300 instructions of
    // each byte a UART sends); a cancel looks through them all.
    struct Event {
        Cycles at;
        EventId id;
        std::function<void()> fn;
    };
    static bool later(const Event& a, const Event& b) { return a.at != b.at ? a.at > b.at : a.id > b.id; }

    Cycles now_ = 0;
    EventId lastId_ = 0;
    std::vector<Event> events_;
};

}  // namespace sim
