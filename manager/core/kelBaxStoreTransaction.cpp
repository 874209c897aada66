#include "kelBaxStoreTransaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "kelBaxAtomicFile.h"
#include "kelBaxAudit.h"
#include "kelBaxDataFileLines.h"
#include "kelBaxDescriptor.h"
#include "kelBaxFunctions.h"
#include "kelBaxGetUsers.h"
#include "kelBaxInvitations.h"
#include "kelBaxRequests.h"

namespace {

// Temporary files of files that have no pattern of their own, of the journal, and the second names
// of the files a commit replaces.
constexpr const char otherTemporaryFilePattern[] = "kelBaxDataFile.XXXXXX";
constexpr const char journalTemporaryFilePattern[] = "kelBaxJournal.XXXXXX";
constexpr const char previousFilePrefix[] = "kelBaxPreviousFile.";

constexpr const char journalHeading[] = "kelBaxStoreJournal 1";
constexpr const char journalEnd[] = "end";
constexpr const char noName[] = "-";

// One file of a commit, as the journal names it (names relative to the data directory).
struct journalEntry {
  std::string fileName;
  // The temporary file holding the new content; empty for a removal.
  std::string newFile;
  // The second name of the file as it was; empty when there was none.
  std::string previousFile;
  bool backup = false;
};

enum class direction { forward, back };

struct journal {
  direction way = direction::forward;
  std::vector<journalEntry> entries;
};

std::string inDirectory(const std::string &directory, const std::string &name) { return directory + name; }

bool exists(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// A name that holds something other than a regular file cannot be replaced by a rename.
bool replaceable(const std::string &path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0)
    return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

bool syncDirectory(const std::string &directory) {
  const kelBaxDescriptor descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return descriptor.valid() && fsync(descriptor.get()) == 0;
}

bool removeIfThere(const std::string &path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

const char *temporaryPatternOf(const kelBaxConfigurationOptionsType &configuration, const std::string &fileName) {
  if (fileName == configuration.usersDataFilename)
    return kelBaxUsersTemporaryFilePattern;
  if (fileName == configuration.invitedUsersDataFilename)
    return kelBaxInvitationsTemporaryFilePattern;
  if (fileName == configuration.requestingUsersDataFilename)
    return kelBaxRequestsTemporaryFilePattern;
  return otherTemporaryFilePattern;
}

std::string baseName(const std::string &path, const std::string &directory) { return path.substr(directory.size()); }

std::string formatJournal(const journal &written) {
  std::string text = journalHeading;
  text += written.way == direction::forward ? "\nforward\n" : "\nback\n";
  for (const journalEntry &entry : written.entries) {
    text += entry.fileName + "\t" + (entry.newFile.empty() ? noName : entry.newFile) + "\t" +
            (entry.previousFile.empty() ? noName : entry.previousFile) + "\t" + (entry.backup ? "1" : "0") + "\n";
  }
  text += journalEnd;
  text += "\n";
  return text;
}

// Every name must be one the store could have written: a file name inside the data directory.
bool acceptableName(const std::string &directory, const std::string &name) {
  std::string ignored;
  return !name.empty() && name.find("..") == std::string::npos &&
         KelBaxGetAbsoluteFileName(directory.c_str(), name.c_str(), ignored) == kelBaxOk;
}

bool parseJournal(const std::string &directory, std::string_view text, journal *parsed) {
  const std::vector<std::string_view> lines = KelBaxSplitLines(text);
  if (lines.size() < 3 || lines.front() != std::string(journalHeading) + "\n" ||
      lines.back() != std::string(journalEnd) + "\n")
    return false;
  if (lines[1] == "forward\n")
    parsed->way = direction::forward;
  else if (lines[1] == "back\n")
    parsed->way = direction::back;
  else
    return false;
  for (std::size_t index = 2; index + 1 < lines.size(); ++index) {
    kelBaxFieldSplitter splitter(KelBaxRemoveNewline(lines[index]));
    const auto fileName = splitter.KelBaxSliceString("\t");
    const auto newFile = splitter.KelBaxSliceString("\t");
    const auto previousFile = splitter.KelBaxSliceString("\t");
    const auto backup = splitter.KelBaxSliceString("\t");
    if (!fileName || !newFile || !previousFile || !backup || (*backup != "0" && *backup != "1"))
      return false;
    journalEntry entry;
    entry.fileName = *fileName;
    entry.newFile = *newFile == noName ? "" : std::string(*newFile);
    entry.previousFile = *previousFile == noName ? "" : std::string(*previousFile);
    entry.backup = *backup == "1";
    if (!acceptableName(directory, entry.fileName) ||
        (!entry.newFile.empty() && !acceptableName(directory, entry.newFile)) ||
        (!entry.previousFile.empty() && !acceptableName(directory, entry.previousFile)))
      return false;
    parsed->entries.push_back(std::move(entry));
  }
  return true;
}

// Writes the journal whole under a temporary name, syncs it, renames it into place and syncs the
// directory; only then does it count.
kelBaxErrorType writeJournal(const std::string &directory, const journal &written) {
  kelBaxAtomicFile file;
  if (const kelBaxErrorType code = file.create(directory, journalTemporaryFilePattern); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = file.write(formatJournal(written)); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = file.finish(); code != kelBaxOk)
    return code;
  if (std::rename(file.name().c_str(), inDirectory(directory, kelBaxStoreJournalFileName).c_str()) != 0)
    return kelBaxCouldNotOpenFile;
  file.keep();
  return syncDirectory(directory) ? kelBaxOk : kelBaxCouldNotOpenFile;
}

// The end of every commit, whichever way it went: the directory synced before the journal goes, so
// that the journal never disappears ahead of the renames it describes.
kelBaxErrorType removeJournal(const std::string &directory) {
  if (!syncDirectory(directory))
    return kelBaxCouldNotOpenFile;
  if (!removeIfThere(inDirectory(directory, kelBaxStoreJournalFileName)))
    return kelBaxCouldNotOpenFile;
  syncDirectory(directory);
  return kelBaxOk;
}

// Carries a commit out. Every step can be repeated: a new file that is gone has been renamed into
// place already, a second name that is gone has become the backup or been removed.
kelBaxErrorType rollForward(const std::string &directory, const journal &written) {
  for (const journalEntry &entry : written.entries) {
    const std::string target = inDirectory(directory, entry.fileName);
    if (entry.newFile.empty()) {
      if (!removeIfThere(target))
        return kelBaxCouldNotOpenFile;
      continue;
    }
    const std::string newFile = inDirectory(directory, entry.newFile);
    if (exists(newFile) && std::rename(newFile.c_str(), target.c_str()) != 0)
      return kelBaxCouldNotOpenFile;
  }
  for (const journalEntry &entry : written.entries) {
    if (entry.previousFile.empty())
      continue;
    const std::string previousFile = inDirectory(directory, entry.previousFile);
    if (!exists(previousFile))
      continue;
    if (entry.backup) {
      if (std::rename(previousFile.c_str(), inDirectory(directory, entry.fileName + ".backup").c_str()) != 0)
        return kelBaxCouldNotOpenFile;
    } else if (!removeIfThere(previousFile)) {
      return kelBaxCouldNotOpenFile;
    }
  }
  return removeJournal(directory);
}

// Takes a commit back: every file gets its old bytes again (or goes, when it did not exist), the
// backups are not touched. Repeatable like rollForward.
kelBaxErrorType rollBack(const std::string &directory, const journal &written) {
  for (const journalEntry &entry : written.entries) {
    const std::string target = inDirectory(directory, entry.fileName);
    if (!entry.previousFile.empty()) {
      const std::string previousFile = inDirectory(directory, entry.previousFile);
      if (exists(previousFile) && std::rename(previousFile.c_str(), target.c_str()) != 0)
        return kelBaxCouldNotOpenFile;
      // A rename between two names of one file does nothing: the target still was the old file.
      if (!removeIfThere(previousFile))
        return kelBaxCouldNotOpenFile;
    } else if (!removeIfThere(target)) {
      return kelBaxCouldNotOpenFile;
    }
  }
  for (const journalEntry &entry : written.entries)
    if (!entry.newFile.empty() && !removeIfThere(inDirectory(directory, entry.newFile)))
      return kelBaxCouldNotOpenFile;
  return removeJournal(directory);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A name the store makes for a moment: a mkstemp name of one of the patterns, or a second name.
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

// Removes what killed runs left: regular files of the temporary names, never a configured file.
kelBaxErrorType removeLeftovers(const kelBaxConfigurationOptionsType &configuration) {
  const std::string &directory = configuration.dataDirectory;
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr)
    return kelBaxCouldNotOpenFile;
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
    struct stat status {};
    if (!configured && lstat(inDirectory(directory, name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      leftovers.push_back(name);
  }
  closedir(listing);
  for (const std::string &name : leftovers)
    unlink(inDirectory(directory, name).c_str());
  if (!leftovers.empty())
    syncDirectory(directory);
  return kelBaxOk;
}

// A second name for the file as it stands, so that its bytes survive the commit whatever happens.
// A hard link costs nothing; where the file system has none, a synced copy does the same.
kelBaxErrorType keepPrevious(const std::string &directory, const std::string &target, const std::string &name) {
  const std::string previous = inDirectory(directory, name);
  if (!removeIfThere(previous))
    return kelBaxCouldNotOpenFile;
  // The old bytes may become the backup, which is as private as every data file.
  if (link(target.c_str(), previous.c_str()) == 0)
    return chmod(previous.c_str(), S_IRUSR | S_IWUSR) == 0 ? kelBaxOk : kelBaxCouldNotOpenFile;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK)
    return kelBaxCouldNotOpenFile;
  std::string content;
  if (const kelBaxErrorType code = KelBaxReadWholeFile(target, &content); code != kelBaxOk)
    return code;
  kelBaxAtomicFile copy;
  if (const kelBaxErrorType code = copy.create(directory, otherTemporaryFilePattern); code != kelBaxOk)
    return code;
  if (const kelBaxErrorType code = copy.write(content); code != kelBaxOk)
    return code;
  return copy.commit(previous);
}

} // namespace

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

void kelBaxStagedContent::appendCopy(int source, std::uint64_t offset, std::uint64_t length) {
  if (length == 0)
    return;
  size_ += length;
  auto held = std::find_if(sources_.begin(), sources_.end(),
                           [source](const std::pair<int, kelBaxDescriptor> &known) { return known.first == source; });
  if (held == sources_.end()) {
    kelBaxDescriptor duplicate(fcntl(source, F_DUPFD_CLOEXEC, 0));
    if (!duplicate.valid()) {
      unreadable_ = true;
      return;
    }
    sources_.emplace_back(source, std::move(duplicate));
    held = sources_.end() - 1;
  }
  const int descriptor = held->second.get();
  // Stretches that meet are copied in one go.
  if (!pieces_.empty() && pieces_.back().descriptor == descriptor &&
      pieces_.back().offset + pieces_.back().length == offset)
    pieces_.back().length += length;
  else
    pieces_.push_back(piece{{}, descriptor, offset, length});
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
  const std::string &directory = configuration_->dataDirectory;
  if (changes_.empty())
    return kelBaxOk;

  // Before the commit point: everything that can fail, none of it visible. The new files and the
  // second names go again on any failure (their destructors, and the loop at the end).
  journal written;
  std::vector<std::unique_ptr<kelBaxAtomicFile>> newFiles;
  std::vector<std::string> previousFiles;
  const auto dropSecondNames = [&] {
    for (const std::string &name : previousFiles)
      unlink(inDirectory(directory, name).c_str());
  };
  kelBaxErrorType code = kelBaxOk;
  for (std::size_t index = 0; index < changes_.size() && code == kelBaxOk; ++index) {
    const change &staged = changes_[index];
    journalEntry entry;
    entry.fileName = staged.fileName;
    entry.backup = !staged.removal && staged.backup == kelBaxKeepBackup;
    const std::string target = inDirectory(directory, staged.fileName);
    if (!replaceable(target) || (entry.backup && !replaceable(target + ".backup"))) {
      code = kelBaxCouldNotOpenFile;
      break;
    }
    if (!staged.removal) {
      auto file = std::make_unique<kelBaxAtomicFile>();
      if ((code = file->create(directory, temporaryPatternOf(*configuration_, staged.fileName))) != kelBaxOk ||
          (code = staged.content.writeTo(*file)) != kelBaxOk || (code = file->finish()) != kelBaxOk)
        break;
      entry.newFile = baseName(file->name(), directory);
      newFiles.push_back(std::move(file));
    }
    if (exists(target)) {
      const std::string name = previousFilePrefix + std::to_string(index);
      if ((code = keepPrevious(directory, target, name)) != kelBaxOk)
        break;
      previousFiles.push_back(name);
      entry.previousFile = name;
    }
    written.entries.push_back(std::move(entry));
  }
  if (code == kelBaxOk)
    code = writeJournal(directory, written);
  if (code != kelBaxOk) {
    // A journal renamed into place whose directory could not be synced is taken back as well.
    unlink(inDirectory(directory, kelBaxStoreJournalFileName).c_str());
    dropSecondNames();
    return code;
  }

  // The commit point is behind us: from here the journal owns every file it names.
  for (const auto &file : newFiles)
    file->keep();
  changes_.clear();
  for (const journalEntry &entry : written.entries)
    if (entry.backup && !entry.previousFile.empty())
      if (const int descriptor =
              ::open(inDirectory(directory, entry.fileName + ".backup").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
          descriptor >= 0)
        retired_.emplace_back(descriptor);
  if (rollForward(directory, written) == kelBaxOk) {
    KelBaxAuditNoteCommit();
    return kelBaxOk;
  }
  // The disk refused a rename. Taking the change back leaves nothing half done; the journal turns
  // first, so that a run killed on the way back goes on backwards. Should even that fail, the journal
  // stays as it is and the next run completes the change.
  written.way = direction::back;
  if (writeJournal(directory, written) == kelBaxOk)
    static_cast<void>(rollBack(directory, written)); // a failure leaves the journal to the next run
  return kelBaxCouldNotOpenFile;
}

bool KelBaxStoreNeedsSettling(const kelBaxConfigurationOptionsType *configuration) {
  return configuration != nullptr && exists(inDirectory(configuration->dataDirectory, kelBaxStoreJournalFileName));
}

kelBaxErrorType KelBaxSettleStore(const kelBaxConfigurationOptionsType *configuration) {
  if (configuration == nullptr)
    return kelBaxNullPointer;
  const std::string &directory = configuration->dataDirectory;
  const std::string journalName = inDirectory(directory, kelBaxStoreJournalFileName);
  std::string text;
  bool missing = false;
  if (KelBaxReadWholeFile(journalName, &text, &missing) == kelBaxOk) {
    journal found;
    if (!parseJournal(directory, text, &found))
      return kelBaxUserFileCorrupted;
    const kelBaxErrorType code =
        found.way == direction::forward ? rollForward(directory, found) : rollBack(directory, found);
    if (code != kelBaxOk)
      return code;
  } else if (!missing) {
    return kelBaxCouldNotOpenFile;
  }
  return removeLeftovers(*configuration);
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
