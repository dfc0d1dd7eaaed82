// `threecard verify-deal FILE`: checks a private table's deal record offline.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "app/Command.h"
#include "cards/DealRecord.h"
#include "platform/cli/CliMain.h"

namespace app {
namespace {

struct VerifyArgs {
  std::string file;
  std::string key;  // hex; empty: report whichever key signed it
};

// Exit status is kExitOk only when Check returns no reason. Once the record parses and the key is
// accepted, the JSON line is printed whether the deal passes or not; earlier failures write only
// to standard error.
int Verify(const VerifyArgs& args) {
  std::ifstream in(args.file, std::ios::binary);
  if (!in) {
    std::cerr << "error: cannot read " << args.file << '\n';
    return platform::cli::kExitFailed;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  const auto record = cards::DealRecord::Parse(text.str(), error);
  if (!record) {
    std::cerr << "error: " << args.file << " is not a deal record: " << error << '\n';
    return platform::cli::kExitFailed;
  }
  cards::DealRecord::PublicKey trusted{};
  size_t length = 0;
  // The length test comes first, so a 32-byte key needs exactly 64 characters. With no ignore list
  // and no end pointer, sodium_hex2bin fails on any character that is not a hex digit.
  if (!args.key.empty() && (args.key.size() != trusted.size() * 2 ||
                            sodium_hex2bin(trusted.data(), trusted.size(), args.key.data(),
                                           args.key.size(), nullptr, &length, nullptr) != 0 ||
                            length != trusted.size())) {
    std::cerr << "error: --key must be 64 hex digits (the dealer's public key)\n";
    return platform::cli::kExitUsage;
  }
  // Without --key a null pointer goes in, so the zeroed array is never taken for a key to match.
  // The signer's key is printed below for the user to compare.
  const std::string why = record->Check(args.key.empty() ? nullptr : &trusted);
  // sodium_bin2hex writes two digits per byte and a closing NUL, so 32 bytes need 65 characters.
  // The NUL is popped afterwards, or it would end up inside the JSON string.
  std::string signer(record->publicKey.size() * 2 + 1, '\0');
  sodium_bin2hex(signer.data(), signer.size(), record->publicKey.data(), record->publicKey.size());
  signer.pop_back();
  nlohmann::ordered_json result;
  result["verified"] = why.empty();
  if (!why.empty())
    result["reason"] = why;
  result["room"] = record->room;
  result["deal"] = record->deal;
  result["seats"] = record->seats.size();
  result["key"] = signer;
  std::cout << result.dump() << '\n';
  return why.empty() ? platform::cli::kExitOk : platform::cli::kExitFailed;
}

const bool registered = RegisterCommand(
    {"verify-deal",
     "Check a private table's deal record: the dealer's signature, its commitment, the deck "
     "its seeds make and every hand it shows",
     [](CLI::App& sub, int& exitCode) {
       // Shared with the callback, because parsing fills these fields only after this setup
       // function has returned.
       auto args = std::make_shared<VerifyArgs>();
       sub.add_option("file", args->file, "the deal record (JSON)")->required();
       sub.add_option("--key", args->key,
                      "the dealer's public key in hex; without it, the record's own key is "
                      "reported for you to compare");
       sub.callback([args, &exitCode] { exitCode = Verify(*args); });
     }});

}  // namespace
}  // namespace app
