#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/scratch_file.h"

namespace tovask {

// A file's name as the run formed it (DOS form, for messages) and where it lies on the host.
struct FileName {
  std::string dos;
  std::string host;
};

// What a path leads to now: enough to tell two paths of one file apart, and a file that a
// program changed from one it left alone.
struct FileStamp {
  std::string host;      // the host path (the name as formed where nothing is there)
  bool exists = false;   // something is there (a file, or anything else)
  bool regular = false;  // ... and it is a regular file (links followed)
  // This process may create and rename files in the directory that holds it.
  bool directory_writable = false;
  // ... and may write the file itself (when it exists).
  bool writable = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // with `device`, the file itself (on Windows: volume and file index)
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  // The directory the name is looked up in (where nothing is there yet: the one it would be
  // made in; 0, 0 where the platform does not say) and the name there, as found or as formed.
  std::uint64_t directory_device = 0;
  std::uint64_t directory_inode = 0;
  std::string name;
  // The name of the file itself, behind any symbolic link (empty where the platform does not
  // say): two paths of one file end in this name, or one of them in the other's.
  std::string target_name;
  // Where the file is there: how many names it has (hard links; 0 where the platform does not
  // say), and whether the path reaches it through a symbolic link. A file of one name reached
  // by none is another path's file only if that path is a link to it.
  std::uint64_t links = 0;
  bool behind_link = false;

  // One file: both there with the same device and inode, or neither there and both to be made
  // in one directory under names equal but for case (DOS names are case-insensitive, so both
  // would become one file); without a directory's identity, host paths equal but for case.
  bool same_file(const FileStamp& other) const;
  // Nothing about the file changed: the same file, size and modification time.
  bool unchanged_from(const FileStamp& before) const {
    return exists == before.exists && device == before.device && inode == before.inode &&
           size == before.size && modified_ns == before.modified_ns;
  }
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `n` bytes from the current position; 0 at the end. A read error throws RunError.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Up to `n` bytes at `offset`, for fixed-record reads; fewer at the end of the file.
  virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) = 0;
  virtual std::uint64_t size() = 0;
  virtual const FileName& name() const = 0;
  // Takes an exclusive advisory lock on the file without waiting: false when another process
  // holds one. The lock lasts as long as the file stays open, or the process lives.
  virtual bool try_lock() = 0;
};

// The first `length` bytes of `file` (fewer when it ends sooner), read at their offsets.
std::string read_first_bytes(InputFile& file, std::uint64_t length);

// Bytes go to the operating system as they are written: a caller buffers (TextWriter).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(std::string_view bytes) = 0;
  // Ends the writing without the file taking its place: every byte written is on the disk (a
  // full disk that only the sync tells of is met here) and nothing more may be written. A
  // replacement stays under its temporary name, and close() then only renames it. Nothing for
  // a file whose close() has nothing to wait for.
  virtual void complete() {}
  // Finishes the file (completing it first, if complete() was not called). For a replacement
  // this is the moment it takes the old file's place; a replacement destroyed without close()
  // vanishes and leaves the old file as it was.
  virtual void close() = 0;
  virtual const FileName& name() const = 0;
};

// One name in a directory's listing.
struct DirectoryName {
  std::string name;        // as spelt on the disk
  bool directory = false;  // it leads to a directory (links followed)
};

// What a host path leads to now (links followed), told by one look at it: less than a stamp,
// for a caller that looks at many files (the site folder).
struct HostEntry {
  enum class Kind { none, file, directory, other };
  Kind kind = Kind::none;  // nothing there, a regular file, a directory, anything else
  std::uint64_t size = 0;  // of a file
  // Of a file: when it was last written, in nanoseconds since 1970 (UTC); 0 where not told.
  std::int64_t modified_ns = 0;
};

// The files and paths of the host, addressed by DOS paths (drive letter, backslashes,
// case-insensitive names). Every failure is a RunError with the file's DOS and host names.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<InputFile> open_read(std::string_view dos_path) = 0;
  // A temporary file beside the target (existing or not) that takes the target's place
  // atomically on close(), keeping an existing target's owner, group and mode; destroyed
  // without close(), it vanishes and the target stays as it was. The temporary has one fixed
  // name per target, so one left by a killed run is taken over, never piled up. A target that
  // exists as anything but a regular file (a directory, a FIFO, a device) is RunError 75.
  virtual std::unique_ptr<OutputFile> create_replacement(std::string_view dos_path) = 0;
  // Removes the temporary that a killed run may have left beside the target; nothing when
  // there is none.
  virtual void remove_stale_temporary(std::string_view dos_path) = 0;
  // What the path leads to now. A path that does not resolve throws RunError.
  virtual FileStamp stamp(std::string_view dos_path) = 0;

  // The same three for a file named by a host path (the side outputs the sysop names on the
  // command line): taken as the host's own, relative to the current directory, not resolved
  // as a DOS path.
  virtual std::unique_ptr<OutputFile> create_host_replacement(std::string_view host_path) = 0;
  virtual void remove_stale_host_temporary(std::string_view host_path) = 0;
  virtual FileStamp host_stamp(std::string_view host_path) = 0;
  // Reads a file named by a host path (the state a run keeps). The default opens the file
  // host_stamp() leads to with the standard library; a missing file is RunError 53, anything
  // but a regular file RunError 75.
  virtual std::unique_ptr<InputFile> open_host_read(std::string_view host_path);
  // The board's lock file, opened for reading so that InputFile::try_lock can hold it: made
  // empty where it is missing, and never truncated, replaced or removed, so every process
  // that opens it locks one and the same file. Anything but a regular file there is
  // RunError 75. The default makes a missing file with create_replacement() and opens it with
  // open_read().
  virtual std::unique_ptr<InputFile> open_lock_file(std::string_view dos_path);
  // False when the file (or a directory on its way) does not exist.
  virtual bool exists(std::string_view dos_path) = 0;
  // The size of a regular file; anything else there is RunError 75.
  virtual std::uint64_t file_size(std::string_view dos_path) = 0;
  virtual void remove_file(std::string_view dos_path) = 0;
  // The host path a DOS path resolves to (the name as formed where the file does not exist).
  virtual std::string host_path(std::string_view dos_path) = 0;
  // With `keep`, a file system may keep what it learns of the directories it looks names up
  // in (their listings) and answer later look-ups from it, keeping it true of every change it
  // makes itself; without, it forgets them and reads directories afresh. A run keeps them
  // while no other program may change its board's directories: from its start until the
  // archiving batch file runs.
  virtual void keep_directory_listings(bool keep) { (void)keep; }
  // The names in the directory a DOS path leads to (found as every DOS path is), not "." or
  // "..", in listing order. While listings are kept, the kept listing answers. A directory
  // that is not there is RunError 76. The default lists host_path() with the standard library.
  virtual std::vector<DirectoryName> list_directory(std::string_view dos_path);

  // The folder of files a run writes as a whole (the site folder, src/publish/site_folder.h),
  // by host paths. It writes each file under a name of its own in a staging folder, makes them
  // all durable at once, then renames them into place: each call here is one step of that, and
  // the caller keeps the order. The defaults work through the standard library on every host
  // (where it cannot sync, they do not); a platform overrides them with its own calls.
  //
  // Whether these calls (host_entry to sync_host_file_system) and the files create_host_file
  // hands out may be made from several threads at once, each file by one thread at a time (the
  // site folder then writes and renames on threads of its own). The default: no.
  virtual bool concurrent_host_calls() const { return false; }
  // What is at the path, in one look.
  virtual HostEntry host_entry(std::string_view host_path);
  // What is at each of `names` in the directory `host_dir` (host_entry() of each), the
  // directory found once where the platform can.
  virtual std::vector<HostEntry> host_entries_in(std::string_view host_dir,
                                                 const std::vector<std::string_view>& names);
  // Makes the directory; nothing when one is there. Its parent missing is RunError 76 naming
  // the parent; anything but a directory there is RunError 75.
  virtual void make_host_directory(std::string_view host_path);
  // The names in a directory (not "." or ".."), in no set order; none when it is not there.
  virtual std::vector<std::string> list_host_directory(std::string_view host_path);
  // Removes a file (a link: the link); false when nothing is there. A directory there is
  // RunError 75.
  virtual bool remove_host_file(std::string_view host_path);
  // Removes a directory that is empty; false when it is not empty or not there.
  virtual bool remove_empty_host_directory(std::string_view host_path);
  // A new file at the path, written as it stands: no temporary and no sync (the caller renames
  // it into place with rename_host_file after sync_host_files). What was there is replaced.
  // close() starts writing its bytes to the disk and closes it without waiting; destroyed
  // without close(), the file is removed.
  virtual std::unique_ptr<OutputFile> create_host_file(std::string_view host_path);
  // Puts a file in the place of another (atomically where the host can: POSIX rename).
  virtual void rename_host_file(std::string_view from, std::string_view to);
  // Whether the host puts a directory, with all in it, where nothing is in one step
  // (rename_host_directory). The default: no.
  virtual bool renames_host_directories() const { return false; }
  // Puts the directory `from` at `to`, where nothing is (or an empty directory), in one step.
  // The default, for a host that cannot: RunError 51.
  virtual void rename_host_directory(std::string_view from, std::string_view to);
  // Waits until the bytes of `files` (made by create_host_file, all on the file system of
  // `directory`) are on the disk: one barrier for them all where the host has one.
  virtual void sync_host_files(std::string_view directory, const std::vector<std::string>& files);
  // Makes the names just made in the directory (renames, new files, removals) durable.
  virtual void sync_host_directory(std::string_view host_path);
  // Makes every name and byte written so far on the file system that holds `directory`
  // durable in one call, where the host has one (then true); false where it has none, and the
  // caller syncs each directory it changed.
  virtual bool sync_host_file_system(std::string_view directory);
  // A scratch file in the directory, named by nothing anyone sees where the host allows it,
  // gone when dropped. The default is a file of a hidden name there, removed when dropped.
  virtual std::unique_ptr<ScratchFile> create_scratch(std::string_view host_dir);
};

}  // namespace tovask
