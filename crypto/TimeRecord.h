// The last-write time as a container stores it: calendar fields in UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct CTimeRecord {
    uint16_t year = 0;
    uint16_t month = 0;   // 1 to 12
    uint16_t day = 0;     // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The range of dates every copy of the program can give back to a file
// (years 1601 to 30827).
bool IsValidTimeRecord(const CTimeRecord& time);
// UTC fields of a point in time, to the millisecond; false outside the range.
bool TimeRecordFromTimespec(const timespec& when, CTimeRecord& time);
bool TimeRecordToTimespec(const CTimeRecord& time, timespec& when);
// Last-write time of an open file.
bool GetFileTimeRecord(int fd, CTimeRecord& time);
// Sets last-access and last-write time (this system has no settable creation time).
bool SetFileTimes(int fd, const timespec& when);
// By path; a symbolic link itself, not what it points to.
bool SetFileTimes(const std::string& path, const timespec& when);
