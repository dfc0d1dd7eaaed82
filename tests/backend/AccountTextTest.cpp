/*
 * Pins down how text from the backend or the keyboard becomes account data. Balances and typed
 * amounts turn into 32-bit integers or into nothing, names lose blanks and invisible characters,
 * and avatar numbers are forced into the set. The functions are called directly, mostly from
 * tables, so no device or backend is set up.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/AvatarSet.h"
#include "backend/ChangeAvatarAPI.h"
#include "backend/MoneyText.h"

namespace backend {
namespace {

// A fraction passes when it is all zeros, so "1500.00" gives 1500 while "1500.50" gives no value
// rather than 1500. 2147483648 is one past the 32-bit maximum and is refused instead of wrapping.
TEST(MoneyText, BalancesReadAsWholeChipsOrNotAtAll) {
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"1500", 1500},
      {"1500.00", 1500},
      {"1500.0", 1500},
      {"1500.", 1500},
      {"0", 0},
      {"-20", -20},
      {"2147483647", 2147483647},
      {"1500.50", {}},
      {"1500.01", {}},
      {"", {}},
      {"abc", {}},
      {".00", {}},
      {"1.5e3", {}},
      {"2147483648", {}},
      {"1,500", {}},
      {" 1500", {}},
      {"1500.0a", {}},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(MoneyText::ReadBalance(text), value) << "'" << text << "'";
}

TEST(MoneyText, TypedAmountsAreAsciiIntegers) {
  const std::string bengali500 = "\xE0\xA7\xAB\xE0\xA7\xA6\xE0\xA7\xA6";
  const std::vector<std::pair<std::string, std::optional<int32_t>>> signedCases = {
      {"500", 500}, {" 500 ", 500}, {"-50", -50}, {"0", 0},         {"12a", {}},
      {"", {}},     {"+5", {}},     {"1.0", {}},  {bengali500, {}}, {"99999999999", {}}};
  // Unlike a balance, a typed amount may have blanks around it.
  for (const auto& [text, value] : signedCases)
    EXPECT_EQ(MoneyText::ReadInt32(text), value) << "'" << text << "'";
  const std::vector<std::pair<std::string, std::optional<int32_t>>> positiveCases = {
      {"500", 500}, {"2147483647", 2147483647}, {"0", {}},
      {"-500", {}}, {bengali500, {}},           {"123456789012345678901234567890", {}},
      {"", {}}};
  for (const auto& [text, value] : positiveCases)
    EXPECT_EQ(MoneyText::ReadPositiveAmount(text), value) << "'" << text << "'";
}

TEST(ChangeAvatarName, InvisibleCharactersAreDroppedEverywhere) {
  // Some literals are split after a hex escape because "f" and "a" are hex digits: "\x8Bfi" would
  // take the "f" into the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Rafi  Ahmed ", "RafiAhmed"},
      {"Ra\xE2\x80\x8B"
       "fi",
       "Rafi"},                          // zero-width space inside
      {"\xE2\x80\x8B\xE2\x80\x8B", ""},  // zero-width spaces only
      {"R\ta\x01\x7F"
       "fi\n",
       "Rafi"},  // control characters
      {"Ra\xC2\xA0"
       "fi\xE3\x80\x80",
       "Rafi"},        // no-break and ideographic spaces
      {"...", "..."},  // periods stay; the caller refuses them
      {".a.", ".a."},
      {"\xE0\xA6\xB0\xE0\xA6\xAB\xE0\xA6\xBF", "\xE0\xA6\xB0\xE0\xA6\xAB\xE0\xA6\xBF"},  // Bangla
  };
  for (const auto& [typed, cleaned] : cases)
    EXPECT_EQ(ChangeAvatarAPI::CleanName(typed), cleaned) << typed;
}

TEST(AvatarSet, ClampKeepsNumbersInsideTheSet) {
  EXPECT_EQ(AvatarSet::Clamp(3), 3);
  EXPECT_EQ(AvatarSet::Clamp(8), 7);
  EXPECT_EQ(AvatarSet::Clamp(-1), 0);
  // The low 32 bits of 1 << 40 are zero, so narrowing before the clamp would give 0 instead of 7.
  EXPECT_EQ(AvatarSet::Clamp(int64_t{1} << 40), 7);
  EXPECT_EQ(AvatarSet::Clamp(3, 2), 1);
  // An empty set still yields 0.
  EXPECT_EQ(AvatarSet::Clamp(3, 0), 0);
}

}  // namespace
}  // namespace backend
