// html2cgi: writes, for every non-empty line of an HTML page, one C statement that prints it, so that
// the page can be pasted into a CGI program's source.
#include "bufferedFile.h"
#include "lineConverter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

enum ExitStatus {
  converted = 0,
  wrongArguments = 1,
  fileFailure = 2,
  lineTooLong = 3,
};

void printSystemError(int error) { std::printf("ERROR (%i): %s.\n", error, std::strerror(error)); }

int finish(int status) {
  std::fflush(stdout);
  return status;
}

} // namespace

int main(int argc, char *argv[]) {
  using namespace html2cgi;

  if (argc != 3) {
    std::printf("USO: %s <entrada> <saida>.\n", argc > 0 && argv[0] != nullptr ? argv[0] : "html2cgi");
    return finish(wrongArguments);
  }
  const char *const inputPath = argv[1];
  const char *const outputPath = argv[2];

  UniqueFd inputFd = openForReading(inputPath);
  if (!inputFd.valid()) {
    const int error = errno;
    std::printf("ERRO: nao foi possivel abrir o arquivo %s.\n", inputPath);
    printSystemError(error);
    return finish(fileFailure);
  }
  UniqueFd outputFd = openForWriting(outputPath);
  if (!outputFd.valid()) {
    const int error = errno;
    inputFd.close();
    std::printf("ERRO: nao foi possivel criar o arquivo %s.\n", outputPath);
    printSystemError(error);
    return finish(fileFailure);
  }
  // Checked on the open files, before anything is emptied: another spelling of the path, a link or
  // a hard link to the page would otherwise empty the page it is about to read.
  const SameFile same = sameFile(inputFd, outputFd);
  if (same == SameFile::yes) {
    inputFd.close();
    std::printf("ERRO: a saida %s e o mesmo arquivo que a entrada %s.\n", outputPath, inputPath);
    return finish(fileFailure);
  }
  const int emptyError = same == SameFile::unknown ? errno : empty(outputFd);
  if (emptyError != 0) {
    inputFd.close();
    std::printf("ERRO: nao foi possivel criar o arquivo %s.\n", outputPath);
    printSystemError(emptyError);
    return finish(fileFailure);
  }

  BlockReader input(std::move(inputFd));
  BlockWriter output(std::move(outputFd));
  LineConverter converter(output);

  LineConverter::Result result = LineConverter::Result::ok;
  while (result == LineConverter::Result::ok) {
    const std::span<const unsigned char> block = input.next();
    if (block.empty())
      break;
    result = converter.consume(block);
  }
  const bool tooLong = result == LineConverter::Result::lineTooLong;
  if (result == LineConverter::Result::ok && input.error() == 0)
    converter.finish();

  // A page that was not read or written whole must not be reported as converted.
  if (tooLong)
    std::printf("ERRO: linha excede comprimento maximo.\n");
  if (input.error() != 0) {
    std::printf("ERRO: nao foi possivel ler o arquivo %s.\n", inputPath);
    printSystemError(input.error());
  }
  if (!output.close()) {
    std::printf("ERRO: nao foi possivel escrever no arquivo %s.\n", outputPath);
    printSystemError(output.error());
    return finish(fileFailure);
  }
  if (tooLong)
    return finish(lineTooLong);
  if (input.error() != 0)
    return finish(fileFailure);
  std::printf("Sucesso.\n");
  return finish(converted);
}
