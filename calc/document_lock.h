#pragma once

// The lock file LibreOffice keeps beside a document it has open for editing
// (".~lock.NAME#"): who has it open, and whether it was left by an office
// of ours that no longer runs.

#include <filesystem>
#include <optional>
#include <string>

namespace quillet::calc {

struct DocumentLock {
    std::filesystem::path path; // the lock file
    std::string userName;       // the name set in the office's options; may be empty
    std::string systemUser;     // the login
    std::string host;
    std::string since;      // as the office wrote it
    std::string profileUrl; // the user installation of the office holding it

    // "NAME (login) on HOST", as a person is told who has the file.
    std::string holder() const;
};

// The lock file's path for a document.
std::filesystem::path lockFileOf(const std::filesystem::path& document);

// The lock beside `document`, when there is one (a regular file, not a link)
// that reads as a lock; nullopt otherwise.
std::optional<DocumentLock> readDocumentLock(const std::filesystem::path& document);

// Whether the lock names this machine and, as its profile, a private
// profile of ours that no office uses any more: left by a run that was
// killed or whose office was.
bool isStaleLockOfOurs(const DocumentLock& lock);

// Whether the lock was written by the office whose private profile is
// `profile`.
bool isLockOfProfile(const DocumentLock& lock, const std::filesystem::path& profile);

// Removes the lock file itself (never what a link names); false when it
// could not.
bool removeDocumentLock(const DocumentLock& lock);

} // namespace quillet::calc
