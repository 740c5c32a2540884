// Virtual time of the board model, counted in system-clock cycles.
//
// Nothing ticks: peripherals compute their state from now() when asked, and
// whatever must happen at a later time (a UART frame ending, an SPI exchange
// completing) is a scheduled event, run in time order as time advances.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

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
        events_.emplace(std::make_pair(at, id), std::move(fn));
        times_.emplace(id, at);
        return id;
    }
    // Cancelling an event that has run or was cancelled does nothing.
    void cancel(EventId id) {
        auto t = times_.find(id);
        if (t != times_.end()) {
            events_.erase(std::make_pair(t->second, id));
            times_.erase(t);
        }
    }

    // Moves time forward to `t`, running every event due on the way.
    void advanceTo(Cycles t) {
        while (!events_.empty() && events_.begin()->first.first <= t) {
            auto it = events_.begin();
            Cycles at = it->first.first;
            auto fn = std::move(it->second);
            times_.erase(it->first.second);
            events_.erase(it);
            if (at > now_) {
                now_ = at;
            }
            fn();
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
        return events_.begin()->first.first;
    }
    bool hasEvents() const { return !events_.empty(); }

    // Runs every pending event, including those they schedule, in order.
    void drain() {
        while (auto next = nextEvent()) {
            advanceTo(*next);
        }
    }

private:
    Cycles now_ = 0;
    EventId lastId_ = 0;
    std::map<std::pair<Cycles, EventId>, std::function<void()>> events_;
    std::unordered_map<EventId, Cycles> times_;
};

}  // namespace sim
