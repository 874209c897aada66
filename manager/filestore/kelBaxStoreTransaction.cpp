#include "kelBaxStoreTransaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "kelBaxAtomicFile.h"
#include "kelBaxAudit.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"

namespace {

// Temporary files of files that have no pattern of their own, of the journal, and the second names
// of the files a commit replaces.
constexpr const char otherTemporaryFilePattern[] = "kelBaxDataFile.XXXXXX";
constexpr const char journalTemporaryFilePattern[] = "kelBaxJournal.XXXXXX";
constexpr const char previousFilePrefix[] = "kelBaxPreviousFile.";

constexpr const char journalHeading[] = "kelBaxStoreJournal 2\n";
constexpr const char journalEnd[] = "end ";
constexpr const char noName[] = "-";

const char *unfinishedNotice = nullptr;

// One file of a commit, as the journal names it (names in the data directory).
struct journalEntry {
  std::string fileName;
  // The temporary file holding the new content; empty for a removal.
  std::string newFile;
  // The second name of the file as it was; empty when there was none.
  std::string previousFile;
  bool backup = false;
};

using journal = std::vector<journalEntry>;

// The data directory itself, never a link to one: every file of a commit is named relative to it.
kelBaxDescriptor openDirectory(const std::string &directory) {
  std::string path = directory;
  // A trailing "/" would have the kernel follow a link in the last place.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return kelBaxDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// 1 for a regular file, 0 for nothing, -1 for anything else (or a failure).
int kindOf(int directory, const std::string &name) {
  struct stat status {};
  if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : -1;
  return S_ISREG(status.st_mode) ? 1 : -1;
}

bool removeIfThere(int directory, const std::string &name) {
  return unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
}

const char *temporaryPatternOf(const kelBaxConfigurationOptionsType &configuration, const std::string &fileName) {
  if (fileName == configuration.usersDataFilename)
    return kelBaxUsersTemporaryFilePattern;
  if (fileName == configuration.invitedUsersDataFilename)
    return kelBaxInvitationsTemporaryFilePattern;
  if (fileName == configuration.requestingUsersDataFilename)
    return kelBaxRequestsTemporaryFilePattern;
  return otherTemporaryFilePattern;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A name the store makes for a moment: a temporary name of one of the patterns, or a second name.
bool isTemporaryName(std::string_view name) {
  for (const char *pattern :
       {kelBaxUsersTemporaryFilePattern, kelBaxInvitationsTemporaryFilePattern, kelBaxRequestsTemporaryFilePattern,
        otherTemporaryFilePattern, journalTemporaryFilePattern}) {
    const std::string_view prefix(pattern, std::char_traits<char>::length(pattern) - 6);
    if (startsWith(name, prefix) && name.size() == prefix.size() + 6)
      return true;
  }
  if (!startsWith(name, previousFilePrefix) || name.size() == sizeof previousFilePrefix - 1)
    return false;
  for (const char character : name.substr(sizeof previousFilePrefix - 1))
    if (character < '0' || character > '9')
      return false;
  return true;
}

// A name of a file directly in the data directory: no path, nothing that the journal's lines or a
// directory entry could not hold.
bool isPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255)
    return false;
  for (const char character : name)
    if (character == '/' || static_cast<unsigned char>(character) < ' ' || character == '\x7f')
      return false;
  return true;
}

// Names a data file may have: plain, and none of the store's own.
bool isDataFileName(std::string_view name) {
  return isPlainName(name) && !isTemporaryName(name) && name != kelBaxStoreJournalFileName &&
         name != kelBaxStoreLockFileName;
}

// FNV-1a, 64 bits: enough to tell a journal that lost or changed a byte from the one written.
std::uint64_t checksumOf(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char character : text) {
    hash ^= static_cast<unsigned char>(character);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string hexadecimal(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t index = 16; index-- > 0; value >>= 4)
    text[index] = digits[value & 0xf];
  return text;
}

std::string formatEntries(const journal &written) {
  std::string text;
  for (const journalEntry &entry : written)
    text += entry.fileName + "\t" + (entry.newFile.empty() ? noName : entry.newFile) + "\t" +
            (entry.previousFile.empty() ? noName : entry.previousFile) + "\t" + (entry.backup ? "1" : "0") + "\n";
  return text;
}

// The four fields of an entry line (without its newline), or false.
bool splitEntry(std::string_view line, std::string_view fields[4]) {
  for (int index = 0; index < 3; ++index) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
      return false;
    fields[index] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  return line.find('\t') == std::string_view::npos;
}

// A journal is used only when it is whole (its entry count and checksum agree with its lines) and
// every name in it is one this store writes.
bool parseJournal(std::string_view text, journal *parsed) {
  if (!startsWith(text, journalHeading) || text.empty() || text.back() != '\n')
    return false;
  const std::size_t endLine = text.rfind(std::string("\n") + journalEnd);
  if (endLine == std::string_view::npos)
    return false;
  const std::string_view body = text.substr(0, endLine + 1);
  const std::string_view trailer = text.substr(endLine + 1 + sizeof journalEnd - 1);
  const std::size_t space = trailer.find(' ');
  if (space == std::string_view::npos)
    return false;
  const std::string_view count = trailer.substr(0, space);
  const std::string_view checksum = KelBaxRemoveNewline(trailer.substr(space + 1));
  if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != std::string_view::npos ||
      checksum != hexadecimal(checksumOf(body)))
    return false;
  const std::vector<std::string_view> lines = KelBaxSplitLines(body.substr(sizeof journalHeading - 1));
  if (lines.empty() || std::to_string(lines.size()) != count)
    return false;
  for (const std::string_view line : lines) {
    std::string_view fields[4];
    if (!splitEntry(KelBaxRemoveNewline(line), fields) || (fields[3] != "0" && fields[3] != "1"))
      return false;
    journalEntry entry;
    entry.fileName = fields[0];
    entry.newFile = fields[1] == noName ? "" : std::string(fields[1]);
    entry.previousFile = fields[2] == noName ? "" : std::string(fields[2]);
    entry.backup = fields[3] == "1";
    if (!isDataFileName(entry.fileName) || (entry.backup && !isDataFileName(entry.fileName + ".backup")) ||
        (!entry.newFile.empty() && !(isPlainName(entry.newFile) && isTemporaryName(entry.newFile))) ||
        (!entry.previousFile.empty() &&
         !(isPlainName(entry.previousFile) && startsWith(entry.previousFile, previousFilePrefix) &&
           isTemporaryName(entry.previousFile))))
      return false;
    parsed->push_back(std::move(entry));
  }
  return true;
}

// Every name a journal acts on holds a regular file or nothing: a journal that would rename or
// remove anything else (a link, a directory) is not the store's.
bool actsOnFilesOnly(int directory, const journal &found) {
  for (const journalEntry &entry : found) {
    for (const std::string *name : {&entry.fileName, &entry.newFile, &entry.previousFile})
      if (!name->empty() && kindOf(directory, *name) < 0)
        return false;
    if (entry.backup && kindOf(directory, entry.fileName + ".backup") < 0)
      return false;
  }
  return true;
}

// Writes the journal whole under a temporary name, syncs it and renames it into place: that rename
// is the commit point. A failure code when it did not happen (the temporary file is gone then).
kelBaxErrorType writeJournal(int directory, const journal &written) {
  kelBaxAtomicFile file;
  if (const kelBaxErrorType code = file.createIn(directory, journalTemporaryFilePattern); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = file.write(KelBaxSealStoreJournal(formatEntries(written))); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = file.finish(); code != kelBaxOk)
    return code;
  if (renameat(directory, file.name().c_str(), directory, kelBaxStoreJournalFileName) != 0)
    return kelBaxCouldNotOpenFile;
  file.keep();
  return kelBaxOk;
}

// Carries a commit out; it only ever goes forward. Every step can be repeated: a new file that is
// gone has been renamed into place already, a second name that is gone has become the backup or been
// removed. No second name goes before every rename has landed on disk, and the journal goes last,
// after the directory holding all of it is synced.
kelBaxErrorType rollForward(int directory, const journal &written) {
  if (fsync(directory) != 0)
    return kelBaxCouldNotOpenFile;
  for (const journalEntry &entry : written) {
    if (entry.newFile.empty()) {
      if (!removeIfThere(directory, entry.fileName))
        return kelBaxCouldNotOpenFile;
      continue;
    }
    // A new file that cannot even be looked at is not taken for one renamed already.
    const int kind = kindOf(directory, entry.newFile);
    if (kind < 0 || (kind == 1 && renameat(directory, entry.newFile.c_str(), directory, entry.fileName.c_str()) != 0))
      return kelBaxCouldNotOpenFile;
  }
  if (fsync(directory) != 0)
    return kelBaxCouldNotOpenFile;
  for (const journalEntry &entry : written) {
    if (entry.previousFile.empty())
      continue;
    if (const int kind = kindOf(directory, entry.previousFile); kind <= 0) {
      if (kind < 0)
        return kelBaxCouldNotOpenFile;
      continue;
    }
    if (entry.backup) {
      if (renameat(directory, entry.previousFile.c_str(), directory, (entry.fileName + ".backup").c_str()) != 0)
        return kelBaxCouldNotOpenFile;
    } else if (!removeIfThere(directory, entry.previousFile)) {
      return kelBaxCouldNotOpenFile;
    }
  }
  // The journal's removal is left for the next sync of the directory: the change is whole already,
  // and a journal that came back after a crash would find nothing left to do but go again.
  if (fsync(directory) != 0 || !removeIfThere(directory, kelBaxStoreJournalFileName))
    return kelBaxCouldNotOpenFile;
  return kelBaxOk;
}

// Removes what killed runs left: regular files of the temporary names, never a configured file.
kelBaxErrorType removeLeftovers(const kelBaxConfigurationOptionsType &configuration, int directory) {
  const int listed = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  DIR *listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0)
      ::close(listed);
    return kelBaxCouldNotOpenFile;
  }
  std::vector<std::string> leftovers;
  while (const dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isTemporaryName(name))
      continue;
    bool configured = false;
    for (const std::string *fileName :
         {&configuration.usersDataFilename, &configuration.invitedUsersDataFilename,
          &configuration.requestingUsersDataFilename, &configuration.lockedUsersDataFilename})
      configured = configured || name == *fileName || name == *fileName + ".backup";
    if (!configured && kindOf(directory, name) == 1)
      leftovers.push_back(name);
  }
  closedir(listing);
  for (const std::string &name : leftovers)
    unlinkat(directory, name.c_str(), 0);
  if (!leftovers.empty())
    fsync(directory);
  return kelBaxOk;
}

// A second name for the file as it stands (open as current), so that its bytes survive the commit
// whatever happens. A hard link costs nothing; where the file system has none, a synced copy does
// the same.
kelBaxErrorType keepPrevious(int directory, const std::string &target, int current, const std::string &name) {
  if (!removeIfThere(directory, name))
    return kelBaxCouldNotOpenFile;
  // The old bytes may become the backup, which is as private as every data file.
  if (linkat(directory, target.c_str(), directory, name.c_str(), 0) == 0)
    return fchmod(current, S_IRUSR | S_IWUSR) == 0 ? kelBaxOk : kelBaxCouldNotOpenFile;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK)
    return kelBaxCouldNotOpenFile;
  struct stat status {};
  if (fstat(current, &status) != 0)
    return kelBaxCouldNotOpenFile;
  kelBaxAtomicFile copy;
  if (const kelBaxErrorType code = copy.createIn(directory, otherTemporaryFilePattern); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = copy.copyFrom(current, 0, static_cast<std::uint64_t>(status.st_size));
      code != kelBaxOk)
    return code;
  return copy.commit(name);
}

} // namespace

void KelBaxSetStoreUnfinishedNotice(const char *text) { unfinishedNotice = text; }

std::string KelBaxSealStoreJournal(std::string_view entries) {
  std::string text = journalHeading;
  text += entries;
  const std::vector<std::string_view> lines = KelBaxSplitLines(entries);
  const std::string count = std::to_string(lines.size());
  const std::string checksum = hexadecimal(checksumOf(text));
  text += journalEnd + count + " " + checksum + "\n";
  return text;
}

namespace {

using fileIdentity = kelBaxStagedContent::fileIdentity;

bool sameTime(const timespec &one, const timespec &other) {
  return one.tv_sec == other.tv_sec && one.tv_nsec == other.tv_nsec;
}

} // namespace

bool KelBaxIdentifyFile(int descriptor, kelBaxStagedContent::fileIdentity *identity) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0)
    return false;
  *identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  return true;
}

bool KelBaxSameFileUnchanged(const kelBaxStagedContent::fileIdentity &one,
                             const kelBaxStagedContent::fileIdentity &other) {
  return one.device == other.device && one.inode == other.inode && one.size == other.size &&
         sameTime(one.modified, other.modified) && sameTime(one.changed, other.changed);
}

kelBaxStagedContent::kelBaxStagedContent(std::string text) {
  size_ = text.size();
  if (!text.empty())
    pieces_.push_back(piece{std::move(text)});
}

void kelBaxStagedContent::append(std::string_view text) {
  if (text.empty())
    return;
  size_ += text.size();
  if (!pieces_.empty() && pieces_.back().descriptor < 0)
    pieces_.back().text.append(text);
  else
    pieces_.push_back(piece{std::string(text)});
}

void kelBaxStagedContent::appendCopy(int descriptor, std::uint64_t offset, std::uint64_t length) {
  if (length == 0)
    return;
  size_ += length;
  auto held = std::find_if(sources_.begin(), sources_.end(),
                           [descriptor](const source &known) { return known.original == descriptor; });
  if (held == sources_.end()) {
    source added;
    added.original = descriptor;
    added.duplicate.reset(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    if (!added.duplicate.valid() || !KelBaxIdentifyFile(added.duplicate.get(), &added.identity)) {
      unreadable_ = true;
      return;
    }
    sources_.push_back(std::move(added));
    held = sources_.end() - 1;
  }
  const int duplicate = held->duplicate.get();
  // Stretches that meet are copied in one go.
  if (!pieces_.empty() && pieces_.back().descriptor == duplicate &&
      pieces_.back().offset + pieces_.back().length == offset)
    pieces_.back().length += length;
  else
    pieces_.push_back(piece{{}, duplicate, offset, length});
}

bool kelBaxStagedContent::sourcesUnchanged() const {
  for (const source &known : sources_) {
    fileIdentity now;
    if (!KelBaxIdentifyFile(known.duplicate.get(), &now) || !KelBaxSameFileUnchanged(now, known.identity))
      return false;
  }
  return true;
}

kelBaxErrorType kelBaxStagedContent::writeTo(kelBaxAtomicFile &file) const {
  if (unreadable_)
    return kelBaxCouldNotOpenFile;
  for (const piece &part : pieces_)
    if (const kelBaxErrorType code =
            part.descriptor < 0 ? file.write(part.text) : file.copyFrom(part.descriptor, part.offset, part.length);
        code != kelBaxOk)
      return code;
  return kelBaxOk;
}

kelBaxStoreTransaction::~kelBaxStoreTransaction() { close(); }

bool kelBaxStoreTransaction::isOpen() const noexcept { return lock_.held() && configuration_ != nullptr; }

void kelBaxStoreTransaction::close() noexcept {
  changes_.clear();
  lock_.release();
  configuration_ = nullptr;
  retired_.clear();
  unfinished_ = false;
}

kelBaxErrorType kelBaxStoreTransaction::open(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  if (isOpen())
    return kelBaxOk;
  if (const kelBaxErrorType code = lock_.acquire(configuration, kelBaxExclusiveLock); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = KelBaxSettleStore(configuration); code != kelBaxOk) {
    lock_.release();
    return code;
  }
  configuration_ = configuration;
  changes_.clear();
  unfinished_ = false;
  return kelBaxOk;
}

kelBaxErrorType kelBaxStoreTransaction::place(change staged) {
  if (!isOpen())
    return kelBaxNullPointer;
  std::string ignored;
  if (const kelBaxErrorType code =
          KelBaxGetAbsoluteFileName(configuration_->dataDirectory.c_str(), staged.fileName.c_str(), ignored);
      code != kelBaxOk)
    return code;
  if (!isDataFileName(staged.fileName))
    return kelBaxInvalidFileName;
  for (change &earlier : changes_)
    if (earlier.fileName == staged.fileName) {
      earlier = std::move(staged);
      return kelBaxOk;
    }
  changes_.push_back(std::move(staged));
  return kelBaxOk;
}

kelBaxErrorType kelBaxStoreTransaction::stage(const std::string &fileName, std::string content,
                                              kelBaxBackupRuleType backup) {
  return stage(fileName, kelBaxStagedContent(std::move(content)), backup);
}

kelBaxErrorType kelBaxStoreTransaction::stage(const std::string &fileName, kelBaxStagedContent content,
                                              kelBaxBackupRuleType backup) {
  change staged;
  staged.fileName = fileName;
  staged.content = std::move(content);
  staged.backup = backup;
  return place(std::move(staged));
}

kelBaxErrorType kelBaxStoreTransaction::stageRemoval(const std::string &fileName) {
  change staged;
  staged.fileName = fileName;
  staged.removal = true;
  return place(std::move(staged));
}

kelBaxErrorType kelBaxStoreTransaction::commit() {
  if (!isOpen())
    return kelBaxNullPointer;
  if (changes_.empty())
    return kelBaxOk;
  // An earlier commit of this transaction that the disk did not let finish is finished first.
  if (unfinished_) {
    if (KelBaxSettleStore(configuration_) != kelBaxOk)
      return kelBaxCouldNotOpenFile;
    unfinished_ = false;
  }
  const kelBaxDescriptor directory = openDirectory(configuration_->dataDirectory);
  if (!directory.valid())
    return kelBaxCouldNotOpenFile;
  const int at = directory.get();
  // Contents copy stretches of the files they were read from: those must still hold what was read.
  const auto sourcesUnchanged = [this] {
    return std::all_of(changes_.begin(), changes_.end(),
                       [](const change &staged) { return staged.content.sourcesUnchanged(); });
  };
  if (!sourcesUnchanged())
    return kelBaxUserFileCorrupted;

  // Before the commit point: everything that can fail, none of it visible. The new files go again on
  // any failure (their destructors), the second names through the loop at the end.
  journal written;
  std::vector<std::unique_ptr<kelBaxAtomicFile>> newFiles;
  std::vector<std::string> previousFiles;
  const auto dropSecondNames = [&] {
    for (const std::string &name : previousFiles)
      unlinkat(at, name.c_str(), 0);
  };
  kelBaxErrorType code = kelBaxOk;
  for (const change &staged : changes_) {
    journalEntry entry;
    entry.fileName = staged.fileName;
    entry.backup = !staged.removal && staged.backup == kelBaxKeepBackup;
    if (kindOf(at, staged.fileName) < 0 || (entry.backup && kindOf(at, staged.fileName + ".backup") < 0))
      return kelBaxCouldNotOpenFile;
    if (!staged.removal) {
      auto file = std::make_unique<kelBaxAtomicFile>();
      if ((code = file->createIn(at, temporaryPatternOf(*configuration_, staged.fileName))) != kelBaxOk ||
          (code = staged.content.writeTo(*file)) != kelBaxOk || (code = file->finish()) != kelBaxOk)
        return code;
      entry.newFile = file->name();
      newFiles.push_back(std::move(file));
    }
    written.push_back(std::move(entry));
  }
  // A writer that did not wait for the lock may have changed a source while it was copied.
  if (!sourcesUnchanged())
    return kelBaxUserFileCorrupted;
  for (std::size_t index = 0; index < written.size() && code == kelBaxOk; ++index) {
    journalEntry &entry = written[index];
    const kelBaxDescriptor current(openat(at, entry.fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!current.valid()) {
      if (errno != ENOENT)
        code = kelBaxCouldNotOpenFile;
      continue;
    }
    struct stat status {};
    if (fstat(current.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
      code = kelBaxCouldNotOpenFile;
      break;
    }
    const std::string name = previousFilePrefix + std::to_string(index);
    if ((code = keepPrevious(at, entry.fileName, current.get(), name)) != kelBaxOk)
      break;
    previousFiles.push_back(name);
    entry.previousFile = name;
  }
  if (code == kelBaxOk)
    code = writeJournal(at, written);
  if (code != kelBaxOk) {
    dropSecondNames();
    return code;
  }

  // The commit point is behind us: the change is made, and only goes forward. The journal owns every
  // file it names; what the disk refuses now is left to the next run, which finishes it.
  for (const auto &file : newFiles)
    file->keep();
  changes_.clear();
  for (const journalEntry &entry : written)
    if (entry.backup && !entry.previousFile.empty())
      if (const int descriptor = openat(at, (entry.fileName + ".backup").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          descriptor >= 0)
        retired_.emplace_back(descriptor);
  KelBaxAuditNoteCommit();
  if (rollForward(at, written) != kelBaxOk) {
    unfinished_ = true;
    if (unfinishedNotice != nullptr) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", unfinishedNotice);
    }
  }
  return kelBaxOk;
}

bool kelBaxStoreTransaction::unfinished() const noexcept { return unfinished_; }

bool KelBaxStoreNeedsSettling(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return false;
  const kelBaxDescriptor directory = openDirectory(configuration->dataDirectory);
  // A directory that cannot be opened has nothing to settle that could be settled.
  return directory.valid() && kindOf(directory.get(), kelBaxStoreJournalFileName) != 0;
}

kelBaxErrorType KelBaxSettleStore(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  const kelBaxDescriptor directory = openDirectory(configuration->dataDirectory);
  if (!directory.valid())
    return kelBaxCouldNotOpenFile;
  const int at = directory.get();
  const kelBaxDescriptor journalFile(openat(at, kelBaxStoreJournalFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (journalFile.valid()) {
    struct stat status {};
    std::string text;
    if (fstat(journalFile.get(), &status) != 0)
      return kelBaxCouldNotOpenFile;
    // Far larger than any journal this store writes.
    if (!S_ISREG(status.st_mode) || status.st_size > 1 << 20)
      return kelBaxUserFileCorrupted;
    text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t read = pread(journalFile.get(), text.data() + got, text.size() - got, static_cast<off_t>(got));
      if (read < 0 && errno == EINTR)
        continue;
      if (read <= 0)
        return kelBaxCouldNotOpenFile;
      got += static_cast<std::size_t>(read);
    }
    journal found;
    if (!parseJournal(text, &found) || !actsOnFilesOnly(at, found))
      return kelBaxUserFileCorrupted;
    if (const kelBaxErrorType code = rollForward(at, found); code != kelBaxOk)
      return code;
  } else if (errno == ELOOP) {
    return kelBaxUserFileCorrupted; // a link in the journal's place
  } else if (errno != ENOENT) {
    return kelBaxCouldNotOpenFile;
  }
  return removeLeftovers(*configuration, at);
}

kelBaxErrorType KelBaxCommitDataFile(const kelBaxConfigurationOptionsType *configuration, const std::string &fileName,
                                     std::string content, kelBaxBackupRuleType backup) {
  kelBaxStoreTransaction transaction;
  if (const kelBaxErrorType code = transaction.open(configuration); code != kelBaxOk)
    // A directory that holds no lock file and cannot get one cannot get a temporary file either,
    // which is how the writers have always answered.
    return code == kelBaxCouldNotOpenFile ? kelBaxCouldNotCreateTemporaryFile : code;
  if (const kelBaxErrorType code = transaction.stage(fileName, std::move(content), backup); code != kelBaxOk)
    return code;
  return transaction.commit();
}
