// A private directory for one fuzzing process, where every input is written
// out as a table (.dbf) and its memo file (.dbt) before the engine opens it.
// On Linux it lives in /dev/shm when that is writable, so that the files
// never reach a disk; several fuzzing processes each get their own.
#pragma once

#include <cstdint>
#include <string>

class FuzzWorkDir {
public:
    // The directory of this process, created on first use and removed at exit.
    static FuzzWorkDir& Get();

    // Path of the table without extension.
    const std::string& Base() const { return base_; }
    std::string PathOf(const char* ext) const { return base_ + ext; }

    // Writes (or, with present false, removes) the file base + ext.
    void Put(const char* ext, const std::string& bytes, bool present = true) const;
    // The whole file; empty when it is missing.
    std::string Read(const char* ext) const;
    // Up to count bytes at offset.
    std::string ReadAt(const char* ext, std::uint64_t offset, std::size_t count) const;
    // Size in bytes, -1 when the file is missing.
    std::int64_t SizeOf(const char* ext) const;

private:
    FuzzWorkDir();
    std::string dir_;
    std::string base_;
};
