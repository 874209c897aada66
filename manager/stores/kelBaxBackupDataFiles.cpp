/*
 * Writes a backup of the store into a new directory, with a manifest of each data file's size and
 * SHA-256. A file store's files are opened together under the read lock and copied once it is
 * released; a Postgres store is read through one snapshot and written out as data files. Both ways
 * create their files through backupFile, which registers each name with partialBackup, so a return
 * before keep removes what was made. The manifest follows the data files, then the new directory
 * and its parent are synced, and only then is the backup kept.
 */
#include "kelBaxBackupDataFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>

#include "kelBaxContentsAsDataFiles.h"
#include "kelBaxDescriptor.h"
#include "kelBaxEmailChanges.h"
#include "kelBaxFailedLogins.h"
#include "kelBaxGetUsers.h"
#include "kelBaxSha256Digest.h"
#include "kelBaxStore.h"
#include "kelBaxStoreReadLock.h"

namespace {

// The open descriptor, not the name, stands for the content: the name may lead to a newer file by
// the time the copy is made.
struct openDataFileType {
  std::string name;
  kelBaxDescriptor file;
};

// Undoes a backup that failed part of the way: its files, then its directory.
class partialBackup {
public:
  // Construct it only after mkdir has made target, because the destructor removes that directory
  // unless keep was called.
  explicit partialBackup(std::string target) : target_(std::move(target)) {}
  partialBackup(const partialBackup &) = delete;
  partialBackup &operator=(const partialBackup &) = delete;
  ~partialBackup() {
    if (kept_)
      return;
    if (directory.valid())
      for (const std::string &name : made_)
        unlinkat(directory.get(), name.c_str(), 0);
    // rmdir takes only an empty directory, so one holding an entry that is not in made_ stays.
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
  // Without the trimming "/data/copy/" would give "/data/copy", the new directory itself, instead
  // of "/data". The size test leaves "/" as it is.
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const std::string::size_type slash = trimmed.rfind('/');
  if (slash == std::string::npos)
    return ".";
  // For "/copy" the slash is at 0 and substr would give an empty path, hence the root by name.
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// One file of the backup: created in directory (0600, nothing followed, nothing overwritten),
// written, synced; its size and digest go to entry.
class backupFile {
public:
  kelBaxErrorType create(int directory, const std::string &name, partialBackup &undo) {
    file_.reset(
        openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file_.valid())
      return kelBaxCouldNotOpenFile;
    // Registered as soon as the file exists, so that a failure in fchmod or in any later step
    // still removes it.
    undo.made(name);
    entry_ = kelBaxBackupFileType{name, 0, ""};
    // The umask can take bits from the mode given to openat; fchmod sets exactly 0600.
    return fchmod(file_.get(), S_IRUSR | S_IWUSR) == 0 ? kelBaxOk : kelBaxCouldNotOpenFile;
  }
  bool write(std::string_view bytes) {
    // Digest and size grow with the bytes handed over, so the manifest needs no second reading of
    // the file.
    digest_.update(bytes);
    entry_.size += bytes.size();
    return KelBaxWriteAll(file_.get(), bytes);
  }
  // Call it once, after the last write: it ends the digest, closes the file and moves the entry
  // out.
  kelBaxErrorType finish(kelBaxBackupFileType &entry) {
    entry_.sha256 = digest_.finishHex();
    if (fsync(file_.get()) != 0 || !file_.close())
      return kelBaxCouldNotOpenFile;
    entry = std::move(entry_);
    return kelBaxOk;
  }

private:
  kelBaxDescriptor file_;
  kelBaxSha256Digest digest_;
  kelBaxBackupFileType entry_;
};

// A copy of what source holds.
kelBaxErrorType copyFile(int source, int directory, const std::string &name, partialBackup &undo,
                         kelBaxBackupFileType &entry) {
  backupFile copy;
  if (const kelBaxErrorType result = copy.create(directory, name, undo); result != kelBaxOk)
    return result;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t count = read(source, buffer.data(), buffer.size());
    // A signal that interrupts read before any byte arrived is no error, so the read is repeated.
    // Short reads need no care, since only count bytes are passed on.
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return kelBaxCouldNotOpenFile;
    if (count == 0)
      break;
    if (!copy.write(std::string_view(buffer.data(), static_cast<std::size_t>(count))))
      return kelBaxCouldNotOpenFile;
  }
  return copy.finish(entry);
}

// A file of the given content.
kelBaxErrorType writeFile(const kelBaxDataFileTextType &text, int directory, partialBackup &undo,
                          kelBaxBackupFileType &entry) {
  backupFile copy;
  if (const kelBaxErrorType result = copy.create(directory, text.name, undo); result != kelBaxOk)
    return result;
  if (!copy.write(text.content))
    return kelBaxCouldNotOpenFile;
  return copy.finish(entry);
}

// Syncing a file does not secure its name; the directory that holds the entry has to be synced as
// well.
bool syncDirectory(const std::string &path) {
  kelBaxDescriptor directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return directory.valid() && fsync(directory.get()) == 0 && directory.close();
}

// The data files as they stood at one instant: opened together under the shared lock, copied after.
kelBaxErrorType copyDataFiles(const kelBaxConfigurationOptionsType &configuration, int directory, partialBackup &undo,
                              std::vector<kelBaxBackupFileType> &files) {
  const std::string names[] = {
      configuration.usersDataFilename,        configuration.usersDataFilename + ".backup",
      configuration.invitedUsersDataFilename, configuration.requestingUsersDataFilename,
      configuration.lockedUsersDataFilename,  kelBaxEmailChangesDataFilename,
      kelBaxFailedLoginsDataFilename,
  };
  std::vector<openDataFileType> sources;
  {
    kelBaxDescriptor data(open(configuration.dataDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.valid())
      return kelBaxCouldNotOpenFile;
    const kelBaxStoreReadLock lock(&configuration);
    if (lock.code() != kelBaxOk)
      return lock.code();
    for (const std::string &name : names) {
      // A file without a configured name is skipped; an empty users file name shows up here a
      // second time as ".backup".
      if (name.empty() || name == ".backup")
        continue;
      // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test then refuses.
      // O_NOFOLLOW makes a symbolic link fail with ELOOP.
      kelBaxDescriptor file(openat(data.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!file.valid()) {
        // A data file that does not exist is no error: it is left out of the backup and of the
        // manifest.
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
    if (const kelBaxErrorType result = copyFile(source.file.get(), directory, source.name, undo, entry);
        result != kelBaxOk)
      return result;
    source.file.reset();
    files.push_back(std::move(entry));
  }

  return kelBaxOk;
}

// The users file of a snapshot, written as it streams: one account in memory at a time.
class usersFileWriter : public kelBaxUserVisitor {
public:
  // Keeps a reference, so the backupFile must outlive the writer and must already be created.
  explicit usersFileWriter(backupFile &file) : file_(file) {}

  void KelBaxVisit(const kelBaxUserLineView &account) override {
    // A visit cannot return a failure, so the first one stays in answer_, later accounts are
    // ignored and finish reports it.
    if (answer_ != kelBaxOk)
      return;
    KelBaxCopyUserLineView(account, &record_);
    // Every line but the last followed by "\n", as the file store writes the file.
    const std::size_t start = pending_.size() + (first_ ? 0 : 1);
    // first_ is asked rather than whether pending_ is empty, because pending_ is also empty after
    // a flush, when the separator is still due. With "abc" pending the newline goes to 3 and the
    // line starts at 4; right after a flush it starts at 1.
    if (!first_)
      pending_ += '\n';
    first_ = false;
    pending_ += KelBaxFormatUserLine(record_);
    // Only the new line is compared, without its separator, and before it can reach the file.
    if (!KelBaxUserLineReadsBack(std::string_view(pending_).substr(start), record_)) {
      answer_ = kelBaxStoreCopyMismatch;
      return;
    }
    // Tested after a whole line is added, so pending_ can pass 65536 bytes by up to one line and
    // its separator.
    if (pending_.size() >= 65536)
      flush();
  }

  // What the stream came to, once the last account was visited.
  kelBaxErrorType finish() {
    // Writes the rest that never reached the threshold.
    if (answer_ == kelBaxOk)
      flush();
    return answer_;
  }

private:
  void flush() {
    if (!file_.write(pending_))
      answer_ = kelBaxCouldNotOpenFile;
    pending_.clear();
  }

  backupFile &file_;
  kelBaxUserDataType record_;
  std::string pending_;
  bool first_ = true;
  kelBaxErrorType answer_ = kelBaxOk;
};

// The records of one snapshot of the store, as the data files of a file store would hold them: the
// accounts streamed, the small collections whole.
kelBaxErrorType writeStoreRecords(const kelBaxConfigurationOptionsType &configuration, int directory,
                                  partialBackup &undo, std::vector<kelBaxBackupFileType> &files) {
  kelBaxStoreSession<kelBaxStoreSnapshot> snapshot;
  if (const kelBaxErrorType result = KelBaxOpenSnapshot(configuration, &snapshot); result != kelBaxOk)
    return result;
  backupFile users;
  if (const kelBaxErrorType result = users.create(directory, configuration.usersDataFilename, undo); result != kelBaxOk)
    return result;
  usersFileWriter writer(users);
  if (const kelBaxErrorType result = snapshot->visitUsers(writer); result != kelBaxOk)
    return result;
  kelBaxBackupFileType entry;
  // The writer must finish before the file does: its last flush still adds to the file, its size
  // and its digest.
  if (kelBaxErrorType result = writer.finish(); result != kelBaxOk || (result = users.finish(entry)) != kelBaxOk)
    return result;
  files.push_back(std::move(entry));

  kelBaxStoreContentsType contents;
  // Each collection is read only if those before it succeeded, so the first error is carried on
  // past the close below.
  kelBaxErrorType result = snapshot->invitations(&contents.invitations);
  if (result == kelBaxOk)
    result = snapshot->requests(&contents.requests);
  if (result == kelBaxOk)
    result = snapshot->lockedUsers(&contents.locks);
  if (result == kelBaxOk)
    result = snapshot->emailChanges(&contents.emailChanges);
  if (result == kelBaxOk)
    result = snapshot->failedLogins(&contents.failedLogins);
  snapshot->close();
  std::vector<kelBaxDataFileTextType> texts;
  // The users file is left out because it was streamed above; contents.accounts is empty here.
  if (result == kelBaxOk)
    result = KelBaxContentsAsDataFiles(configuration, contents, &texts, kelBaxUsersFileType::leftOut);
  if (result != kelBaxOk)
    return result;
  for (const kelBaxDataFileTextType &text : texts) {
    if (result = writeFile(text, directory, undo, entry); result != kelBaxOk)
      return result;
    files.push_back(std::move(entry));
  }
  return kelBaxOk;
}

} // namespace

kelBaxErrorType KelBaxBackupDataFiles(const kelBaxConfigurationOptionsType *configuration, const std::string &target,
                                      std::vector<kelBaxBackupFileType> &files) {
  // The list counts only when kelBaxOk is returned: after a failure it may still name files that
  // undo has removed.
  files.clear();
  if (configuration == nullptr)
    return kelBaxNullPointer;
  if (target.empty())
    return kelBaxInvalidFilePath;

  // mkdir itself tells whether the path is taken, leaving no gap between a test and the creation.
  // undo comes after it, so a directory that was there before is never removed.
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

  const kelBaxErrorType copied = configuration->storeKind == kelBaxStoreInPostgres
                                     ? writeStoreRecords(*configuration, directory.get(), undo, files)
                                     : copyDataFiles(*configuration, directory.get(), undo, files);
  if (copied != kelBaxOk)
    return copied;

  std::string manifest;
  // One line per file, in the order copied: name "a" with 3 bytes gives "a:3:", the digest and a
  // newline. The manifest has no line for itself, and its own entry is dropped.
  for (const kelBaxBackupFileType &file : files)
    manifest += file.name + ":" + std::to_string(file.size) + ":" + file.sha256 + "\n";
  backupFile manifestFile;
  kelBaxBackupFileType manifestEntry;
  if (const kelBaxErrorType result = manifestFile.create(directory.get(), kelBaxBackupManifestFileName, undo);
      result != kelBaxOk)
    return result;
  if (!manifestFile.write(manifest) || manifestFile.finish(manifestEntry) != kelBaxOk)
    return kelBaxCouldNotOpenFile;
  // The first sync secures the names of the files, the second the name of the backup directory in
  // its parent.
  if (fsync(directory.get()) != 0 || !syncDirectory(parentOf(target)))
    return kelBaxCouldNotOpenFile;
  // Last of all, so that even a failed sync leaves no backup behind that looks complete.
  undo.keep();
  return kelBaxOk;
}
