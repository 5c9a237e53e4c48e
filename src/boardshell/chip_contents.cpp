/*
 * Turns the text of --init into a chip's starting bytes and writes a chip's bytes out as a dump.
 * Parsing stands apart from filling: parseInit only sorts the text into a choice and opens no
 * file, so a command line can check it early, and initialContents parses the same text again
 * before it fills, draws or reads. Errors travel as texts in the user's language, with an empty
 * string for success.
 */
#include "boardshell/chip_contents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "boardshell/language.h"
#include "boardshell/parse_number.h"
#include "protocol/eeprom_types.h"

namespace korvane::boardshell {

// choice is assigned only on success; after an error it holds what it held before.
std::string parseInit(std::string_view text, InitChoice& choice) {
  if (text == "ff" || text == "FF") {
    choice = {InitChoice::Kind::Erased, std::nullopt, {}};
  } else if (text == "00") {
    choice = {InitChoice::Kind::Zero, std::nullopt, {}};
  } else if (text == "random") {
    choice = {InitChoice::Kind::Random, std::nullopt, {}};
  } else if (text.starts_with("random:")) {
    uint32_t seed = 0;
    if (!parseNumber(text.substr(7), seed))
      return say("--init random:GRAINE attend une graine décimale de 0 à 4294967295",
                 "--init random:SEED needs a decimal seed 0..4294967295");
    choice = {InitChoice::Kind::Random, seed, {}};
  } else if (text.starts_with("file:") && text.size() > 5) {
    // The size test above wants at least one character after the five of "file:", so a bare
    // "file:" ends in the general error.
    choice = {InitChoice::Kind::File, std::nullopt, std::string(text.substr(5))};
  } else {
    return say("--init doit être ff, 00, random[:GRAINE] ou file:CHEMIN",
               "--init must be ff, 00, random[:SEED] or file:PATH");
  }
  return {};
}

std::string initialContents(std::string_view init, int type, std::vector<uint8_t>& contents,
                            std::optional<uint32_t>& drawnSeed) {
  InitChoice choice;
  if (std::string error = parseInit(init, choice); !error.empty()) return error;
  const size_t size = static_cast<size_t>(protocol::chipSize(type));
  // Cleared first, so that a caller reusing the variable does not announce a seed from an earlier
  // call.
  drawnSeed.reset();
  switch (choice.kind) {
    case InitChoice::Kind::Erased: contents.assign(size, 0xFF); break;
    case InitChoice::Kind::Zero: contents.assign(size, 0x00); break;
    case InitChoice::Kind::Random: {
      // The drawn seed is handed back as well as used: passing it to --init random:SEED gives the
      // same bytes again.
      if (!choice.seed) drawnSeed = std::random_device{}();
      std::mt19937 generator(choice.seed ? *choice.seed : *drawnSeed);
      contents.resize(size);
      // One draw per byte, keeping the low eight bits. Taking four bytes from each draw would
      // change the contents behind every seed.
      for (uint8_t& b : contents) b = static_cast<uint8_t>(generator() & 0xFFu);
      break;
    }
    case InitChoice::Kind::File: {
      std::ifstream in(choice.path, std::ios::binary);
      if (!in) return say("impossible de lire « %1 »", "cannot read '%1'", {choice.path});
      contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (contents.size() != size)
        return say("« %1 » contient %2 octets ; la %3 en contient %4", "'%1' holds %2 bytes; the %3 holds %4",
                   {choice.path, std::to_string(contents.size()), protocol::chipName(type), std::to_string(size)});
      break;
    }
  }
  return {};
}

std::string drawnSeedNote(uint32_t seed) {
  return say("contenu aléatoire tiré de la graine %1 (--init random:%1)",
             "random contents from seed %1 (--init random:%1)", {std::to_string(seed)});
}

std::string writeDump(const std::string& path, const std::vector<uint8_t>& contents) {
  if (path.empty()) return {};
  const std::string temporary = path + ".tmp";
  // Reads errno when called, so it must run before close or unlink, which may overwrite it.
  auto failed = [&] {
    return say("impossible d'écrire le contenu de la puce dans %1 : %2", "cannot write the dump %1: %2",
               {path, systemError(errno)});
  };
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed();
  const uint8_t* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    // write may take only part: if 200 of 512 bytes go out, data moves on by 200 and the loop
    // retries with the 312 left.
    const ssize_t written = write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const std::string error = failed();
      close(fd);
      unlink(temporary.c_str());
      return error;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  // The rename comes only after a successful close, as close can still report a write error; the
  // previous dump then stays in place.
  if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = failed();
    unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace korvane::boardshell
