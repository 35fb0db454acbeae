// What the window says of a failed encryption or decryption: the message,
// the file and the cause in Japanese in its text, the system's words under
// its details, and whether another place for the output may help.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "crypto/FileCrypt.h"
#include "res/StringTable.h"
#include "services/CryptOutcome.h"
#include "services/SystemCause.h"

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The job is built as a system failure carrying errno and path. Its cause is the raw strerror
// line, which a report may put only into its details.
CCryptJob SystemFailure(int error, const std::string& path)
{
    CCryptJob job;
    job.failureKind = CryptFailureKind::System;
    job.systemError = error;
    job.failedPath = path;
    job.cause = path + ": " + std::strerror(error);
    return job;
}

// Each listed errno maps to its own string, and EPERM shares EACCES's. Unlisted ones such as
// EBUSY, and 0, fall back to SystemOther, and no text is ever empty.
TEST(SystemCause, EveryCommonErrnoHasItsOwnWords)
{
    struct Case {
        int error;
        int text;
    } cases[] = {
        {ENOSPC, Str::SystemNoSpace},      {EDQUOT, Str::SystemQuota},
        {EROFS, Str::SystemReadOnly},      {EACCES, Str::SystemNoAccess},
        {EPERM, Str::SystemNoAccess},      {ENAMETOOLONG, Str::SystemNameTooLong},
        {ENOENT, Str::SystemNotFound},     {ENOTDIR, Str::SystemNotFolder},
        {EISDIR, Str::SystemIsFolder},     {EIO, Str::SystemDeviceError},
        {EFBIG, Str::SystemTooLarge},      {EEXIST, Str::SystemAppeared},
        {ELOOP, Str::SystemTooManyLinks},  {EBUSY, Str::SystemOther},
        {0, Str::SystemOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemCauseText(c.error), LoadString(c.text)) << c.error;
        EXPECT_FALSE(SystemCauseText(c.error).empty()) << c.error;
    }
}

// A decryption whose output cannot be written names the container as the file, not the output
// path. It wraps the system's words in OutputNotWritable, keeps strerror's text out of the window
// text, and offers another place.
TEST(CryptFailureReport, TheSystemsCauseIsSaidInWordsAndItsTextGoesToTheDetails)
{
    const std::string container = "/home/u/report.enj";
    const std::string output = "/media/ro/report.docx";
    for (int error : {ENOSPC, EDQUOT, EROFS, EACCES, ENAMETOOLONG, ENOENT}) {
        const CCryptJob job = SystemFailure(error, output);
        const CryptFailureReport report = DescribeDecryptionFailure(container, job);
        // The message stays the first line; the file and the cause follow.
        EXPECT_EQ(report.text.substr(0, report.text.find('\n')), LoadString(Str::DecryptFailed));
        // FailureFile is formatted with the container, although failedPath is the output.
        EXPECT_TRUE(Contains(report.text, FormatString(Str::FailureFile, container))) << report.text;
        const std::string cause = FormatString(Str::OutputNotWritable, SystemCauseText(error));
        EXPECT_TRUE(Contains(report.text, FormatString(Str::FailureCause, cause))) << report.text;
        EXPECT_FALSE(Contains(report.text, std::strerror(error)));
        EXPECT_EQ(report.detail, job.cause);
        EXPECT_TRUE(report.outputRefused);
    }
    // The source that cannot be read: no other place helps.
    const CCryptJob reading = SystemFailure(EACCES, "/home/u/secret.txt");
    const CryptFailureReport report = DescribeEncryptionFailure("/home/u/secret.txt", reading);
    EXPECT_EQ(report.text.substr(0, report.text.find('\n')), LoadString(Str::EncryptFailed));
    EXPECT_TRUE(Contains(report.text, FormatString(Str::InputNotReadable, SystemCauseText(EACCES))));
    EXPECT_FALSE(report.outputRefused);
}

// A fault of the container gives an exact text: the message, a blank line, the file line and the
// cause line. The details stay empty and no other place is offered. For NoKeyPair the cause is
// filled in from job.identifier.
TEST(CryptFailureReport, AContainersFaultIsItsCauseAndNeverOffersAnotherPlace)
{
    struct Case {
        CryptFailureKind kind;
        std::string cause;
    } cases[] = {
        {CryptFailureKind::Damaged, LoadString(Str::DecryptCauseDamaged)},
        {CryptFailureKind::NoKeyPair, FormatString(Str::DecryptCauseNoKeyPair, "0123456789ABCDEF0123456789ABCDEF")},
        {CryptFailureKind::NotContainer, LoadString(Str::DecryptCauseNotContainer)},
    };
    for (const Case& c : cases) {
        CCryptJob job;
        job.failureKind = c.kind;
        job.identifier = "0123456789ABCDEF0123456789ABCDEF";
        const CryptFailureReport report = DescribeDecryptionFailure("/x/a.enj", job);
        EXPECT_EQ(report.text, LoadString(Str::DecryptFailed) + "\n\n" + FormatString(Str::FailureFile, "/x/a.enj") +
                                   "\n" + FormatString(Str::FailureCause, c.cause));
        EXPECT_EQ(report.detail, "");
        EXPECT_FALSE(report.outputRefused);
    }
}

}  // namespace
