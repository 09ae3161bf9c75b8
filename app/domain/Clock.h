#pragma once

#include <chrono>
#include <cstdint>

namespace korvela::domain {

using TimePoint = std::chrono::sys_time<std::chrono::milliseconds>;

// Where "now" and the local time zone come from. Tests use FixedClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Local time minus UTC at the given instant.
    virtual std::chrono::minutes utcOffset(TimePoint at) const = 0;
};

// The machine's clock and time zone.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    std::chrono::minutes utcOffset(TimePoint at) const override;
};

// A clock that stands still until told otherwise, in a fixed time zone.
class FixedClock final : public Clock {
public:
    explicit FixedClock(TimePoint now, std::chrono::minutes offset = std::chrono::minutes{0})
        : m_now(now), m_offset(offset) {}
    TimePoint now() const override { return m_now; }
    std::chrono::minutes utcOffset(TimePoint) const override { return m_offset; }
    void set(TimePoint now) { m_now = now; }
    void advance(std::chrono::milliseconds by) { m_now += by; }

private:
    TimePoint m_now;
    std::chrono::minutes m_offset;
};

const Clock& systemClock();

}  // namespace korvela::domain
