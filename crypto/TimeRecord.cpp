#include "crypto/TimeRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

bool IsValidTimeRecord(const CTimeRecord& t)
{
    return t.year >= kMinYear && t.year <= kMaxYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59 &&
           t.milliseconds <= 999;
}

bool TimeRecordFromTimespec(const timespec& when, CTimeRecord& time)
{
    std::tm fields{};
    if (gmtime_r(&when.tv_sec, &fields) == nullptr)
        return false;
    long long year = fields.tm_year + 1900LL;
    if (year < kMinYear || year > kMaxYear)
        return false;
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(fields.tm_mon + 1);
    time.day = static_cast<uint16_t>(fields.tm_mday);
    time.hour = static_cast<uint16_t>(fields.tm_hour);
    time.minute = static_cast<uint16_t>(fields.tm_min);
    // A leap second reads as the last second of its minute.
    time.second = static_cast<uint16_t>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    time.milliseconds = static_cast<uint16_t>(when.tv_nsec / 1000000);
    return IsValidTimeRecord(time);
}

bool TimeRecordToTimespec(const CTimeRecord& time, timespec& when)
{
    if (!IsValidTimeRecord(time))
        return false;
    long long days = DaysFromCivil(time.year, time.month, time.day);
    when.tv_sec = static_cast<time_t>(days * 86400 + time.hour * 3600 + time.minute * 60 + time.second);
    when.tv_nsec = static_cast<long>(time.milliseconds) * 1000000;
    return true;
}

bool GetFileTimeRecord(int fd, CTimeRecord& time)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && TimeRecordFromTimespec(st.st_mtim, time);
}

bool SetFileTimes(int fd, const timespec& when)
{
    const timespec times[2] = {when, when};
    return ::futimens(fd, times) == 0;
}

bool SetFileTimes(const std::string& path, const timespec& when)
{
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}
