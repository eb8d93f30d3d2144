/*
 * Turns parsed inputs into solver command text and handles file reading and writing for both
 * programs. generateDomain and generateGoal first refuse a dump path that resolves to an input
 * file. They then run the command producer through writeYices, which streams the text to the .lisp
 * file in large pieces and keeps those same pieces in a DumpText. domainCommands and goalCommands
 * run the same producers into one in-memory piece instead. Every producer checks names before it
 * emits a command, and every I/O error ends the run through ioFailure with an errno category and
 * the system's description.
 */
#include "driver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fatal.hpp"
#include "goal_serial.hpp"
#include "parser.hpp"
#include "yices_domain.hpp"

namespace vorlax {

namespace y = yices;

std::string outputFileName(const std::string& fileName) { return fileName + ".lisp"; }

std::string showCmds(const std::vector<y::CmdY>& cmds) {
  std::string text;
  for (const auto& c : cmds) {
    y::appendCmdY(text, c);
    text += '\n';
  }
  return text;
}

// The kind of an input/output failure, as the open-error messages name it.
static const char* ioErrorKind(int err) {
  // Several errno values share one kind, and any value not listed, including 0, gives "failed";
  // ENOENT, for example, yields "<path>: openFile: does not exist (<strerror text>)".
  switch (err) {
    case ENOENT:
    case ENXIO:
      return "does not exist";
    case EACCES:
    case EPERM:
    case EROFS:
      return "permission denied";
    case EBUSY:
    case ETXTBSY:
      return "resource busy";
    case EISDIR:
    case ENOTDIR:
      return "inappropriate type";
    case EEXIST:
      return "already exists";
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
    case EAGAIN:
    case EFBIG:
      return "resource exhausted";
    case EINTR:
      return "interrupted";
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG:
      return "invalid argument";
    case EIO:
      return "hardware fault";
    case ENODEV:
      return "unsupported operation";
    default:
      return "failed";
  }
}

void ioFailure(const std::string& path, const char* operation, int err) {
  fatal(path + ": " + operation + ": " + ioErrorKind(err) + " (" + std::strerror(err) + ")");
}

void openFileFailure(const std::string& path, int err) { ioFailure(path, "openFile", err); }

// An empty whole gives a DumpText with no pieces, because append drops it.
DumpText::DumpText(std::string whole) { append(std::move(whole)); }

void DumpText::append(std::string piece) {
  // Dropping empty pieces keeps the invariant that empty() is true exactly when the whole text is
  // empty.
  if (!piece.empty()) pieces_.push_back(std::move(piece));
}

// Builds a fresh string of the total size on each call, so callers that only stream the text can
// use pieces() instead.
std::string DumpText::str() const {
  std::string whole;
  for (const auto& p : pieces_) whole += p;
  return whole;
}

DumpText writeYices(const std::string& fileName,
                    const std::function<void(const CmdSink&)>& produce) {
  const std::string out = outputFileName(fileName);
  // Cleared so that an open failure that sets no errno reports 0, which maps to "failed", rather
  // than a stale value.
  errno = 0;
  // trunc empties an earlier dump of the same name before any command is produced; binary writes
  // each '\n' unchanged.
  std::ofstream os(out, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!os.is_open()) openFileFailure(out, errno);
  // The text goes to the file as it grows, a piece of at least kDumpPiece bytes at a time;
  // each piece is kept as it is.
  constexpr std::size_t kDumpPiece = std::size_t{1} << 20;
  DumpText dump;
  std::string piece;
  // Writes the current piece, moves it into the dump and resets it to a fresh empty string, so the
  // next command starts a new piece with its own reserve.
  auto write = [&] {
    os.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    dump.append(std::move(piece));
    piece = std::string();
  };
  try {
    produce([&](const y::CmdY& c) {
      // Reserving an eighth more than the threshold lets most pieces cross 1 MiB without
      // reallocating; 1,048,576 + 131,072 = 1,179,648 bytes.
      if (piece.empty()) piece.reserve(kDumpPiece + kDumpPiece / 8);
      y::appendCmdY(piece, c);
      piece += '\n';
      // A piece is flushed only at or past the threshold, so every piece but the last holds at
      // least 1 MiB, and one very long command ends up whole in a single piece.
      if (piece.size() >= kDumpPiece) write();
    });
  } catch (...) {
    write();  // the commands before the failure, and the failing one up to where it failed
    throw;
  }
  // When nothing was emitted, zero bytes are written and append discards the empty piece, so the
  // file exists but is empty.
  write();
  os.close();
  // A failed write or close leaves a flag that fail() reports here, so a short dump is caught even
  // when the earlier writes were not checked one by one.
  if (os.fail()) fatal(out + ": hPutStr: the dump could not be written completely");
  return dump;
}

namespace {

// A dump is never written over an input file: not by name, nor through a link.
void checkNotInput(const std::string& dump, const std::string& domainFile,
                   const std::string& serialFile) {
  // Each candidate dump is compared with both inputs, so the domain dump cannot overwrite the
  // serialization file and the goal dump cannot overwrite the domain file.
  for (const std::string* input : {&domainFile, &serialFile}) {
    std::error_code ec;
    // equivalent compares the files themselves, so another spelling of the path or a link is
    // caught; when the dump does not exist yet the call fails into ec, and nothing is reported.
    if (std::filesystem::equivalent(dump, *input, ec) && !ec)
      fatal("the dump " + dump + " would overwrite the input file " + *input +
            "; nothing was written");
  }
}

// The commands of the domain and of the goal, as they are produced, each after the checks of
// its names.
void produceDomain(const ast::Domain& dom, const std::string& domainFile, const CmdSink& emit) {
  // The names are checked first, so a bad name stops the run before any command is emitted; under
  // writeYices the dump file is already created, and it stays empty.
  checkDomainNames(dom, domainFile);
  procDom(dom, emit);
}

void produceGoal(const ast::Domain& dom, const SerialGoal& goal, const std::string& domainFile,
                 const std::string& serialFile, const CmdSink& emit) {
  checkGoalNames(dom, goal.vars, domainFile, serialFile);
  goalSetup(dom, goal, emit);
}

// Gathers the commands into one string, which becomes a single piece, or none when the text is
// empty.
DumpText collect(const std::function<void(const CmdSink&)>& produce) {
  std::string text;
  produce([&](const y::CmdY& c) {
    y::appendCmdY(text, c);
    text += '\n';
  });
  return DumpText(std::move(text));
}

// "Left <parse error>" or "Right (<record>)".
template <class T, class Show>
void showResult(std::ostream& os, const parsing::Result<T>& r, Show show) {
  if (!r.ok) {
    os << "Left " << parsing::showParseFailure(r.failure);
    return;
  }
  os << "Right ";
  show(os, r.value);
}

}  // namespace

DumpText generateDomain(const ast::Domain& dom, const std::string& domainFile,
                        const std::string& serialFile) {
  // Both dumps are checked before either is written, so a clash of the serialization dump leaves
  // even the domain dump uncreated.
  checkNotInput(outputFileName(domainFile), domainFile, serialFile);
  checkNotInput(outputFileName(serialFile), domainFile, serialFile);
  return writeYices(domainFile, [&](const CmdSink& emit) { produceDomain(dom, domainFile, emit); });
}

DumpText generateGoal(const ast::Domain& dom, const SerialGoal& goal,
                      const std::string& domainFile, const std::string& serialFile) {
  // Checked again for callers that reach generateGoal without generateDomain.
  checkNotInput(outputFileName(serialFile), domainFile, serialFile);
  return writeYices(serialFile, [&](const CmdSink& emit) {
    produceGoal(dom, goal, domainFile, serialFile, emit);
  });
}

DumpText domainCommands(const ast::Domain& dom, const std::string& domainFile) {
  return collect([&](const CmdSink& emit) { produceDomain(dom, domainFile, emit); });
}

DumpText goalCommands(const ast::Domain& dom, const SerialGoal& goal,
                      const std::string& domainFile, const std::string& serialFile) {
  return collect([&](const CmdSink& emit) { produceGoal(dom, goal, domainFile, serialFile, emit); });
}

std::string readInputFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ioFailure(path, "openFile", errno);
  struct stat sb;
  // On POSIX, opening a directory read-only can succeed, so this check turns it into the EISDIR
  // error "inappropriate type"; when fstat itself fails, the read loop reports the problem
  // instead.
  if (::fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    ::close(fd);
    ioFailure(path, "openFile", EISDIR);
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ioFailure(path, "hGetContents", err);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

Inputs parseInputs(const std::string& domainFile, const std::string& domainText,
                   const std::string& serialFile, const std::string& serialText) {
  // Both files are parsed even when the first fails, so the message can show both results.
  auto dom = parser::parseDomain(domainFile, domainText);
  auto goal = parseSerialGoal(serialFile, serialText);
  if (!dom.ok || !goal.ok) {
    // Composed whole before anything is written, so that a failure while a record's text
    // is produced ends the run with that failure instead.
    std::ostringstream msg;
    msg << "Error during parsing:\n(";
    showResult(msg, dom, [](std::ostream& os, const ast::Domain& d) { ast::showDomain(os, d, kAppPrec); });
    msg << ',';
    showResult(msg, goal, [](std::ostream& os, const SerialGoal& g) { showSerialGoal(os, g, kAppPrec); });
    msg << ')';
    fatal(msg.str());
  }
  return Inputs{std::move(dom.value), std::move(goal.value)};
}

}  // namespace vorlax
