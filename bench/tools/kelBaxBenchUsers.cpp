// Writes a users file of COUNT accounts and the same accounts in htpasswd's format
// ("nickname:encoding"). A million SHA-512 encodings would take minutes, so the accounts share a
// pool of real ones: account i has the password "Bench.Pass" followed by letter i % 16 ("a" to
// "p"). Prints the nickname and password of the first and the last account.
//
// Usage: kelBaxBenchUsers COUNT USERS_FILE HTPASSWD_FILE
#include <crypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int poolSize = 16;

const char *const firstNames[] = {"Ana",      "Bruno",  "Carla",  "Davi",  "Elisa",  "Fabio", "Gabriela", "Heitor",
                                  "Iris",     "Joao",   "Karina", "Lucas", "Marta",  "Nuno",  "Olivia",   "Paulo",
                                  "Quiteria", "Rafael", "Sofia",  "Tiago", "Ursula", "Vitor", "Wanda",    "Xavier"};
const char *const middleNames[] = {"Maria", "Alves", "Souza", "Lima", "Costa", "Rocha", "Dias", "Pereira"};
const char *const lastNames[] = {"Silva",   "Santos",  "Oliveira", "Ferreira", "Ribeiro",  "Carvalho", "Gomes",
                                 "Martins", "Araujo",  "Barbosa",  "Cardoso",  "Teixeira", "Moreira",  "Mendes",
                                 "Nunes",   "Freitas", "Correia",  "Pinto",    "Monteiro", "Machado"};

template <class T, std::size_t N> constexpr std::size_t countOf(const T (&)[N]) { return N; }

std::string lower(std::string text) {
  for (char &character : text)
    if (character >= 'A' && character <= 'Z')
      character = static_cast<char>(character - 'A' + 'a');
  return text;
}

// Five letters that make every account's nickname, name and address its own.
std::string code(unsigned long index) {
  std::string letters(5, 'a');
  for (int position = 4; position >= 0; --position) {
    letters[static_cast<std::size_t>(position)] = static_cast<char>('a' + index % 26);
    index /= 26;
  }
  return letters;
}

std::string password(unsigned long index) {
  return std::string("Bench.Pass") + static_cast<char>('a' + index % poolSize);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNT USERS_FILE HTPASSWD_FILE\n", argv[0]);
    return 1;
  }
  const unsigned long count = std::strtoul(argv[1], nullptr, 10);
  if (count == 0 || count > 26UL * 26 * 26 * 26 * 26) {
    std::fprintf(stderr, "COUNT must be 1 to 11881376\n");
    return 1;
  }
  std::vector<std::string> pool;
  for (int index = 0; index < poolSize; ++index) {
    // A fixed salt per pool entry keeps the inputs the same from run to run.
    std::string setting = "$6$benchSalt" + code(static_cast<unsigned long>(index) * 7919) + "ww";
    crypt_data data{};
    const char *encoding = crypt_r(password(static_cast<unsigned long>(index)).c_str(), setting.c_str(), &data);
    if (encoding == nullptr || encoding[0] != '$') {
      std::fprintf(stderr, "crypt refused SHA-512\n");
      return 1;
    }
    pool.emplace_back(encoding);
  }
  std::FILE *users = std::fopen(argv[2], "w");
  std::FILE *htpasswd = std::fopen(argv[3], "w");
  if (users == nullptr || htpasswd == nullptr) {
    std::perror("cannot create the files");
    return 1;
  }
  std::string firstNickname;
  std::string lastNickname;
  for (unsigned long index = 0; index < count; ++index) {
    const std::string first = firstNames[index % countOf(firstNames)];
    const std::string middle = middleNames[index / countOf(firstNames) % countOf(middleNames)];
    const std::string last = lastNames[index / 7 % countOf(lastNames)];
    const std::string tag = code(index);
    const std::string nickname = lower(first) + "." + lower(last) + tag;
    const std::string name = first + " " + middle + " " + last + tag;
    const std::string email =
        lower(first) + "." + lower(last) + tag + "@mail" + std::to_string(index % 97) + ".example.org";
    // The administrator first; a few accounts of profile 2, the rest 3.
    const unsigned profile = index == 0 ? 1 : (index % 10 == 0 ? 2 : 3);
    const std::string &encoding = pool[index % poolSize];
    // As the writers leave it: no newline after the last line.
    std::fprintf(users, "%s%lu:%s:%s:%u:%s:%s", index == 0 ? "" : "\n", index, nickname.c_str(), encoding.c_str(),
                 profile, name.c_str(), email.c_str());
    std::fprintf(htpasswd, "%s:%s\n", nickname.c_str(), encoding.c_str());
    if (index == 0)
      firstNickname = nickname;
    lastNickname = nickname;
  }
  if (std::fclose(users) != 0 || std::fclose(htpasswd) != 0) {
    std::perror("cannot write the files");
    return 1;
  }
  std::printf("first %s %s\nlast %s %s\n", firstNickname.c_str(), password(0).c_str(), lastNickname.c_str(),
              password(count - 1).c_str());
  return 0;
}
