/*
 * Keeps one temporary directory for the process and moves byte strings between memory and files
 * that share a base path and differ by extension. The first Get() creates the directory and
 * registers its removal with atexit. Put replaces or deletes a file; the readers return an empty
 * string for a missing one, while failed writes throw.
 */
#include "FuzzWorkDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TempRoot() {
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

std::string* g_dirToRemove = nullptr;

void RemoveDir() {
    if (!g_dirToRemove) return;
    std::error_code ec;
    std::filesystem::remove_all(*g_dirToRemove, ec);
}

}  // namespace

FuzzWorkDir& FuzzWorkDir::Get() {
    static FuzzWorkDir dir;
    return dir;
}

FuzzWorkDir::FuzzWorkDir() {
    std::string tmpl = TempRoot() + "/dbfcheck-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + TempRoot());
    dir_ = tmpl;
    base_ = dir_ + "/t";
    // A heap copy, because the static FuzzWorkDir and its dir_ are destroyed before RemoveDir
    // runs: exit handlers run in reverse order, and this one is registered while the constructor
    // is still running.
    g_dirToRemove = new std::string(dir_);
    std::atexit(RemoveDir);
}

void FuzzWorkDir::Put(const char* ext, const std::string& bytes, bool present) const {
    const std::string path = PathOf(ext);
    if (!present) {
        std::remove(path.c_str());
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        throw std::runtime_error("short write to " + path);
    }
    std::fclose(f);
}

std::string FuzzWorkDir::Read(const char* ext) const {
    std::int64_t size = SizeOf(ext);
    if (size <= 0) return std::string();
    return ReadAt(ext, 0, static_cast<std::size_t>(size));
}

std::string FuzzWorkDir::ReadAt(const char* ext, std::uint64_t offset, std::size_t count) const {
    std::string out;
    std::FILE* f = std::fopen(PathOf(ext).c_str(), "rb");
    if (!f) return out;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
        out.resize(count);
        // Trims the buffer to the bytes really read: asking for 10 with 4 left gives 4, and an
        // offset past the end gives none.
        out.resize(std::fread(out.data(), 1, count, f));
    }
    std::fclose(f);
    return out;
}

std::int64_t FuzzWorkDir::SizeOf(const char* ext) const {
    struct stat st;
    if (stat(PathOf(ext).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}
