// The streaming conversion against the whole-record one: the same address for
// any record cut into pieces anywhere.
#include "links/record_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "conversion/link_conversion.h"
#include "tests/unit/base64_encode.h"

namespace quenlow::links {
namespace {

std::string Base64(const std::string& bytes) { return test::EncodeBase64(bytes); }

// Feeds `record` in the given piece sizes (cycled) and returns the address, or
// "<rejected>".
std::string Stream(const std::string& record, const std::vector<std::size_t>& pieces) {
  // Reset comes before the first Feed, and the converter is new on each call, so no state passes
  // from one record to the next.
  RecordConverter converter;
  converter.Reset();
  StringSink sink;
  std::size_t at = 0, k = 0;
  while (at < record.size()) {
    // The sizes repeat in turn and the last piece is cut to what remains: sizes {3, 5} over 10
    // bytes feed 3, 5 and 2. The list must not be empty, and a size of zero would not advance, so
    // {0} alone would loop forever.
    const std::size_t n = std::min(pieces[k++ % pieces.size()], record.size() - at);
    converter.Feed(std::string_view(record).substr(at, n), sink);
    at += n;
  }
  // Feed may already have written text by the time Finish returns false; that text is then
  // dropped, so a rejected record compares equal to Whole's result.
  return converter.Finish(sink) ? sink.text : "<rejected>";
}

// The reference for Stream: both turn a rejection into the same word, so one string comparison
// covers the address and the refusal.
std::string Whole(const std::string& record) {
  const auto address = LinkAddress(record);
  return address ? *address : "<rejected>";
}

TEST(RecordStream, MarkersSplitAcrossPieces) {
  struct Case { std::string decoded, address; };
  const std::vector<Case> cases = {
      {"[FLASHGET]abc[FLASHGET]", "abc"},
      {"[FLASH[FLASHGET]GET]", ""},                   // nested: the inner, then the joined outer
      {"[FL[FLA[FLASHGET]SHGET]ASHGET]x", "x"},       // nested three deep
      {"[FLASHGE[FLASHGET]x", "[FLASHGEx"},           // a beginning that never finishes
      {"[flashget]a[FLASHGET", "[flashget]a[FLASHGET"},  // lower case stays; an unfinished end stays
      {"[[[[FLASHGET]]]]", "[[[]]]"},
      {"a]b[c", "a]b[c"},
  };
  for (const Case& c : cases) {
    const std::string record = "Flashget://" + Base64(c.decoded) + "&1";
    // Checks the expected address against the whole-record conversion first, so a wrong table
    // entry stops here and not as a streaming failure.
    ASSERT_EQ(Whole(record), c.address) << c.decoded;
    // Runs from single bytes up to the whole record at once, so each marker gets cut at every
    // place inside it.
    for (std::size_t piece = 1; piece <= record.size(); ++piece) {
      SCOPED_TRACE(testing::Message() << c.decoded << " in pieces of " << piece);
      EXPECT_EQ(Stream(record, {piece}), c.address);
    }
  }
}

TEST(RecordStream, AnyRecordInAnyPiecesGivesTheWholeRecordsAddress) {
  // The seed is fixed, so a failing round comes up again when the same build is rerun.
  std::mt19937 rng(11);
  const std::string parts[] = {"[FLASHGET]", "[FLASH", "GET]", "[", "]", "http://a/", "\xc1\xb4",
                               "\n", "x"};
  for (int round = 0; round < 3000; ++round) {
    std::string decoded;
    // Joins 0 to 11 parts; with 0 the payload starts out empty.
    for (int n = rng() % 12; n > 0; --n) decoded += parts[rng() % std::size(parts)];
    std::string payload = Base64(decoded);
    // Line breaks inside the payload, and whatever follows it.
    for (int n = rng() % 3; n > 0; --n) payload.insert(rng() % (payload.size() + 1), rng() % 2 ? "\r\n" : "\n");
    const std::string prefixes[] = {"Flashget://", "FLASHGET://", "flashget://", "x Flashget://",
                                    "FlashFlashget://", "Flashget:/", ""};
    const std::string suffixes[] = {"", "&1", "=", " tail", "=garbage"};
    const std::string record = prefixes[rng() % std::size(prefixes)] + payload +
                               suffixes[rng() % std::size(suffixes)];
    std::vector<std::size_t> pieces;
    // One to four sizes of 1 to 40 bytes, never zero, as Stream needs to move forward.
    for (int n = 1 + rng() % 4; n > 0; --n) pieces.push_back(1 + rng() % 40);
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << record);
    ASSERT_EQ(Stream(record, pieces), Whole(record));
  }
}

TEST(RecordStream, HoldsBackOnlyUnfinishedMarkerBeginnings) {
  MarkerStripper stripper;
  StringSink sink;
  const std::string text(1 << 20, 'a');
  stripper.Feed(text, sink);
  EXPECT_EQ(stripper.held(), 0u);
  EXPECT_EQ(sink.text.size(), text.size());
  stripper.Feed("[FLASHG", sink);
  // The 7 bytes of "[FLASHG" could still grow into a marker, so they have to wait.
  EXPECT_EQ(stripper.held(), 7u);
  stripper.Feed("x", sink);  // can never finish
  EXPECT_EQ(stripper.held(), 0u);
  stripper.Feed("[FLA", sink);
  // With no more text to come, the held "[FLA" is ordinary text and has to be written out.
  stripper.Finish(sink);
  EXPECT_EQ(sink.text, text + "[FLASHGx[FLA");
}

TEST(RecordStream, AConverterServesRecordAfterRecord) {
  // Declared outside the loop on purpose: only Reset separates the records, so anything left over
  // from one would change the next one's result.
  RecordConverter converter;
  for (const std::string record : {"Flashget://YWJj", "nothing", "Flashget://W0ZMQVNIR0VU", "Flashget://ZGVm"}) {
    converter.Reset();
    StringSink sink;
    converter.Feed(record, sink);
    EXPECT_EQ(converter.Finish(sink) ? sink.text : "<rejected>", Whole(record)) << record;
  }
}

}  // namespace
}  // namespace quenlow::links
