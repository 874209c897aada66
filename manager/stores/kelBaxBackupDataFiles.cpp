#include "kelBaxBackupDataFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "kelBaxDescriptor.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxSha256Digest.h"
#include "kelBaxStoreReadLock.h"

namespace {

struct openDataFileType {
  std::string name;
  kelBaxDescriptor file;
};

// Undoes a backup that failed part of the way: its files, then its directory.
class partialBackup {
public:
  explicit partialBackup(std::string target) : target_(std::move(target)) {}
  partialBackup(const partialBackup &) = delete;
  partialBackup &operator=(const partialBackup &) = delete;
  ~partialBackup() {
    if (kept_)
      return;
    if (directory.valid())
      for (const std::string &name : made_)
        unlinkat(directory.get(), name.c_str(), 0);
    rmdir(target_.c_str());
  }
  void made(const std::string &name) { made_.push_back(name); }
  void keep() { kept_ = true; }

  // The new directory, opened once: every file of the backup is made relative to it.
  kelBaxDescriptor directory;

private:
  std::string target_;
  std::vector<std::string> made_;
  bool kept_ = false;
};

// The directory that holds path, for syncing the new entry.
std::string parentOf(const std::string &path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const std::string::size_type slash = trimmed.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// Creates name in directory (0600, nothing followed, nothing overwritten) with content read from
// source, synced; its size and digest go to entry.
kelBaxErrorType copyFile(int source, int directory, const std::string &name, partialBackup &undo,
                         kelBaxBackupFileType &entry) {
  kelBaxDescriptor copy(
      openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!copy.valid())
    return kelBaxCouldNotOpenFile;
  undo.made(name);
  if (fchmod(copy.get(), S_IRUSR | S_IWUSR) != 0)
    return kelBaxCouldNotOpenFile;
  kelBaxSha256Digest digest;
  std::array<char, 65536> buffer{};
  entry = kelBaxBackupFileType{name, 0, ""};
  for (;;) {
    const ssize_t count = read(source, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return kelBaxCouldNotOpenFile;
    if (count == 0)
      break;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
    if (!KelBaxWriteAll(copy.get(), bytes))
      return kelBaxCouldNotOpenFile;
    digest.update(bytes);
    entry.size += static_cast<std::uint64_t>(count);
  }
  entry.sha256 = digest.finishHex();
  if (fsync(copy.get()) != 0 || !copy.close())
    return kelBaxCouldNotOpenFile;
  return kelBaxOk;
}

bool syncDirectory(const std::string &path) {
  kelBaxDescriptor directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.valid() && fsync(directory.get()) == 0 && directory.close();
}

} // namespace

kelBaxErrorType KelBaxBackupDataFiles(const kelBaxConfigurationOptionsType *configuration, const std::string &target,
                                      std::vector<kelBaxBackupFileType> &files) {
  files.clear();
  if (configuration == nullptr)
    return kelBaxNullPointer;
  if (target.empty())
    return kelBaxInvalidFilePath;

  if (mkdir(target.c_str(), S_IRWXU) != 0)
    return errno == EEXIST ? kelBaxBackupDirectoryExists : kelBaxCouldNotOpenFile;
  partialBackup undo(target);
  // What was just made, and nothing put in its place since (the creation mode is subject to the umask).
  undo.directory.reset(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const kelBaxDescriptor &directory = undo.directory;
  if (!directory.valid())
    return kelBaxCouldNotOpenFile;
  struct stat status {};
  if (fstat(directory.get(), &status) != 0 || status.st_uid != geteuid() || fchmod(directory.get(), S_IRWXU) != 0)
    return kelBaxCouldNotOpenFile;

  const std::string names[] = {
      configuration->usersDataFilename,        configuration->usersDataFilename + ".backup",
      configuration->invitedUsersDataFilename, configuration->requestingUsersDataFilename,
      configuration->lockedUsersDataFilename,  kelBaxEmailChangesDataFilename,
      kelBaxFailedLoginsDataFilename,
  };
  std::vector<openDataFileType> sources;
  {
    kelBaxDescriptor data(open(configuration->dataDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.valid())
      return kelBaxCouldNotOpenFile;
    const kelBaxStoreReadLock lock(configuration);
    if (lock.code() != kelBaxOk)
      return lock.code();
    for (const std::string &name : names) {
      if (name.empty() || name == ".backup")
        continue;
      kelBaxDescriptor file(openat(data.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!file.valid()) {
        if (errno == ENOENT)
          continue;
        return errno == ELOOP ? kelBaxUserFileCorrupted : kelBaxCouldNotOpenFile;
      }
      struct stat fileStatus {};
      if (fstat(file.get(), &fileStatus) != 0)
        return kelBaxCouldNotOpenFile;
      if (!S_ISREG(fileStatus.st_mode))
        return kelBaxUserFileCorrupted;
      sources.push_back(openDataFileType{name, std::move(file)});
    }
  } // the lock goes here: every later commit renames over these names and leaves the open files whole

  for (openDataFileType &source : sources) {
    kelBaxBackupFileType entry;
    if (const kelBaxErrorType result = copyFile(source.file.get(), directory.get(), source.name, undo, entry);
        result != kelBaxOk)
      return result;
    source.file.reset();
    files.push_back(std::move(entry));
  }

  std::string manifest;
  for (const kelBaxBackupFileType &file : files)
    manifest += file.name + ":" + std::to_string(file.size) + ":" + file.sha256 + "\n";
  {
    kelBaxDescriptor file(openat(directory.get(), kelBaxBackupManifestFileName,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file.valid())
      return kelBaxCouldNotOpenFile;
    undo.made(kelBaxBackupManifestFileName);
    if (fchmod(file.get(), S_IRUSR | S_IWUSR) != 0 || !KelBaxWriteAll(file.get(), manifest) || fsync(file.get()) != 0 ||
        !file.close())
      return kelBaxCouldNotOpenFile;
  }
  if (fsync(directory.get()) != 0 || !syncDirectory(parentOf(target)))
    return kelBaxCouldNotOpenFile;
  undo.keep();
  return kelBaxOk;
}
