// A campaign, not a test: deals many decks from counted seeds with the table's deal shuffle and
// prints chi-square statistics with their p-values, as one JSON line:
//   positions: every card's position over every deck (a 52 x 52 table of counts). Each deck adds
//              a whole permutation, so the cells are not independent draws: the statistic's mean
//              is 52 x 51, and 51/52 of it follows chi-square with 51 x 51 degrees of freedom,
//   pairs:     the ordered pair of cards at two positions (52 x 51 outcomes), for adjacent
//              positions (0, 1) and distant ones (0, 51).
// A fair shuffle gives p-values spread over (0, 1); a p-value near 0 means a bias.
//   shuffle_uniformity [DECKS]   (default 1,000,000)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cards/DealShuffle.h"

namespace {

// Upper regularized incomplete gamma Q(a, x), series below a + 1 and continued fraction above.
double UpperGamma(double a, double x) {
  if (x <= 0)
    return 1.0;
  const double lg = std::lgamma(a);
  if (x < a + 1) {
    double sum = 1.0 / a, term = sum;
    for (int n = 1; n < 100000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-15)
        break;
    }
    return 1.0 - sum * std::exp(-x + a * std::log(x) - lg);
  }
  double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < 1e-300)
      d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300)
      c = 1e-300;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15)
      break;
  }
  return std::exp(-x + a * std::log(x) - lg) * h;
}

double PValue(double chi2, double df) {
  return UpperGamma(df / 2, chi2 / 2);
}

double ChiSquare(const std::vector<long>& counts, double expected) {
  double chi2 = 0;
  for (long c : counts)
    chi2 += (c - expected) * (c - expected) / expected;
  return chi2;
}

}  // namespace

int main(int argc, char** argv) {
  const long decks = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (decks < 1000) {
    std::fprintf(stderr, "error: at least 1000 decks\n");
    return 2;
  }
  std::vector<long> positions(52 * 52, 0), adjacent(52 * 52, 0), distant(52 * 52, 0);
  for (long i = 0; i < decks; ++i) {
    cards::DealShuffle::Seed dealer{};
    for (int b = 0; b < 8; ++b)
      dealer[static_cast<size_t>(b)] = static_cast<uint8_t>(i >> (8 * b));
    const auto order = cards::DealShuffle::Order(dealer, {});
    for (size_t p = 0; p < 52; ++p)
      ++positions[static_cast<size_t>(order[p]) * 52 + p];
    ++adjacent[static_cast<size_t>(order[0]) * 52 + static_cast<size_t>(order[1])];
    ++distant[static_cast<size_t>(order[0]) * 52 + static_cast<size_t>(order[51])];
  }
  const double cell = static_cast<double>(decks) / 52.0;
  const double positionsChi2 = ChiSquare(positions, cell);
  // The diagonal of a pair table is impossible (one card cannot be in two places): leave it out.
  auto offDiagonal = [](const std::vector<long>& table) {
    std::vector<long> cells;
    for (size_t a = 0; a < 52; ++a)
      for (size_t b = 0; b < 52; ++b)
        if (a != b)
          cells.push_back(table[a * 52 + b]);
    return cells;
  };
  const double pairCell = static_cast<double>(decks) / (52.0 * 51.0);
  const double adjacentChi2 = ChiSquare(offDiagonal(adjacent), pairCell);
  const double distantChi2 = ChiSquare(offDiagonal(distant), pairCell);
  std::printf(
      "{\"decks\":%ld,\"positions_chi2\":%.1f,\"positions_df\":2601,\"positions_p\":%.4f,"
      "\"pairs_0_1_chi2\":%.1f,\"pairs_0_51_chi2\":%.1f,\"pairs_df\":2651,\"pairs_0_1_p\":%.4f,"
      "\"pairs_0_51_p\":%.4f}\n",
      decks, positionsChi2, PValue(positionsChi2 * 51.0 / 52.0, 2601), adjacentChi2, distantChi2,
      PValue(adjacentChi2, 2651), PValue(distantChi2, 2651));
  return 0;
}
