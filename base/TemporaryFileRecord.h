#pragma once

#include "base/FileDescriptor.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tsr {

// A record of the temporary files this process has made and not yet renamed into place or
// removed: the hidden siblings of writes, copies and downloads (".<name>.tsr-…",
// ".<name>.download-…"), which can be hundreds of megabytes and lie anywhere in the user's
// files. A process that is killed leaves them behind; the next start of the application
// removes those of processes that are gone (removeStale), without searching any folder.
//
// Each process writes its own record file in the record directory, created with its first
// temporary file and locked (flock) for as long as the process holds it open, so a record
// whose lock can be taken belongs to a process that has ended, however it ended. A record is
// a list of lines "+path" and "-path"; it is emptied whenever nothing is in progress. Only
// names of the temporary forms are ever removed from a record, whatever else it may hold.
//
// Thread-safe.
class TemporaryFileRecord {
public:
    // Keeps its record in `directory`, which is created when the first temporary file is
    // noted.
    explicit TemporaryFileRecord(std::filesystem::path directory);
    // Removes the record when nothing is in progress; otherwise leaves it for the next start,
    // which removes what this process left unfinished.
    ~TemporaryFileRecord();
    TemporaryFileRecord(const TemporaryFileRecord&) = delete;
    TemporaryFileRecord& operator=(const TemporaryFileRecord&) = delete;

    // The process's record, installed at start-up; nothing when none is (then nothing is
    // recorded).
    static TemporaryFileRecord* shared();
    static void setShared(TemporaryFileRecord* record);
    // Notes and forgets through the shared record, when there is one.
    static void noteShared(const std::string& path);
    static void forgetShared(const std::string& path);

    // Notes that this process has made a temporary file or directory at the absolute `path`,
    // and forgets it once it has been renamed or removed.
    void note(const std::string& path);
    void forget(const std::string& path);

    // Removes the temporary files listed in the records of processes that have ended, then
    // those records. Answers how many files or directories were removed.
    std::size_t removeStale();

    // Whether a file name has one of the temporary forms: ".<name>.tsr-<hex>",
    // ".<name>.tsr-part-<hex>" (the page module's pieces), ".<name>.download-<6 characters>"
    // or ".download-<6 characters>".
    static bool isTemporaryName(std::string_view name);

    const std::filesystem::path& directory() const { return m_directory; }
    // This process's record file, once it exists.
    std::filesystem::path recordPath() const;

private:
    bool openRecord();
    void append(char kind, const std::string& path);

    std::filesystem::path m_directory;
    mutable std::mutex m_mutex;
    FileDescriptor m_record;
    std::filesystem::path m_recordPath;
    std::unordered_set<std::string> m_inProgress;
    std::size_t m_recordSize = 0;
    bool m_failed = false;
};

} // namespace tsr
