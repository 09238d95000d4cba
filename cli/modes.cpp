#include "cli/modes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quenlow::cli {
namespace {

constexpr const char* kCannotRead = N_("cannot read the input");

// Converts the record at [from, to) of `in` again, through `buffer`.
bool Replay(Input& in, std::int64_t from, std::int64_t to, Converter& converter,
            ReadBuffer& buffer) {
  if (!in.Seek(from)) return false;
  return converter.Replay([&](std::string_view& piece, bool& ok) {
    if (from >= to) return false;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(to - from, static_cast<std::int64_t>(buffer.size())));
    const char* data = nullptr;
    const std::ptrdiff_t n = in.View(buffer.data(), want, &data);
    if (n <= 0) {
      ok = false;
      return false;
    }
    piece = std::string_view(data, static_cast<std::size_t>(n));
    from += n;
    return true;
  });
}

// Standard input's records, each fed to `converter` as it arrives. False when
// the input could not be read. From an input that can be read again (a file),
// a large record is read twice rather than held.
bool ConvertInput(Input& in, char separator, Converter& converter, const BufferedOutput& out) {
  ReadBuffer buffer;
  std::int64_t base = in.Tell();  // where the buffer's bytes start in the input
  const bool rereadable = base >= 0;
  std::int64_t recordStart = 0;
  bool inRecord = false;
  for (;;) {
    const char* start = nullptr;
    const std::ptrdiff_t n = in.View(buffer.data(), buffer.size(), &start);
    if (n < 0) return false;
    if (n == 0) {
      // The last record needs no separator.
      if (inRecord && converter.End() && !Replay(in, recordStart, base, converter, buffer)) return false;
      return true;
    }
    std::string_view data(start, static_cast<std::size_t>(n));
    std::int64_t next = base + n;  // where the next read starts
    while (!data.empty()) {
      const void* end = std::memchr(data.data(), separator, data.size());
      if (!inRecord && end != nullptr) {
        // A whole record in the buffer: most are plain links, read at once.
        const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - data.data());
        if (converter.FastRecord(data.substr(0, length))) {
          data.remove_prefix(length + 1);
          continue;
        }
      }
      const std::int64_t at = base + (data.data() - start);
      if (!inRecord) {
        converter.Begin(rereadable);
        recordStart = at;
        inRecord = true;
      }
      if (end == nullptr) {
        converter.Feed(data);
        break;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(end) - data.data());
      converter.Feed(data.substr(0, length));
      inRecord = false;
      if (converter.End()) {
        // The buffer is needed for the second pass: read on after the record.
        const std::int64_t resume = at + static_cast<std::int64_t>(length) + 1;
        if (!Replay(in, recordStart, resume - 1, converter, buffer) || !in.Seek(resume)) return false;
        next = resume;
        break;
      }
      data.remove_prefix(length + 1);
    }
    base = next;
    if (out.failed()) return true;  // nobody reads on: stop, the write is reported
  }
}

// Standard input's records for --encode, each whole; one over the size held in
// memory is reported and skipped. False when the input could not be read.
template <class Each>
bool ForEachRecord(Input& in, char separator, Each each) {
  ReadBuffer buffer;
  std::string record;
  bool tooLong = false, inRecord = false;
  for (;;) {
    const std::ptrdiff_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    std::string_view data(buffer.data(), static_cast<std::size_t>(n));
    if (n == 0) {
      if (inRecord) each(record, tooLong);
      return true;
    }
    while (!data.empty()) {
      inRecord = true;
      const std::size_t end = data.find(separator);
      const std::string_view part = data.substr(0, end);
      if (!tooLong && record.size() + part.size() <= HeldInMemory) {
        record.append(part);
      } else {
        tooLong = true;
        record.clear();
      }
      if (end == std::string_view::npos) break;
      each(record, tooLong);
      record.clear();
      tooLong = inRecord = false;
      data.remove_prefix(end + 1);
    }
  }
}

}  // namespace

int EncodeAll(const Options& options, Input& in, Converter& converter, Output& err) {
  auto one = [&](std::string_view address) {
    // A line typed or saved on Windows ends in CR LF: the CR is no part of it.
    if (!options.null && !address.empty() && address.back() == '\r') address.remove_suffix(1);
    converter.Encode(address);
  };
  if (!options.operands.empty()) {
    for (const std::string& address : options.operands) one(address);
    return 0;
  }
  const bool read = ForEachRecord(in, options.separator(), [&](const std::string& record, bool tooLong) {
    if (!tooLong) return one(record);
    static_assert(HeldInMemory >> 20 == 16, "the message names the size");
    converter.Skip(Text::Fixed(N_("the address is over 16 MiB; not written")));
  });
  if (!read) err.Write("quenlow-cli: " + Localized(kCannotRead) + "\n");
  return read ? 0 : 1;
}

int ScanAll(const Options& options, Input& standardInput, Converter& converter, BufferedOutput& out,
            Output& err) {
  std::vector<std::string> names = options.operands;
  if (names.empty()) names.push_back("-");
  ReadBuffer buffer;
  int status = 0;
  auto fail = [&](const std::string& name, const Text& why) {
    status = 1;
    err.Write("quenlow-cli: " + name + ": " + why.localized + "\n");
    if (options.json) out.Write(JsonLine({{"file", name}, {"error", why.english}}));
  };
  for (const std::string& name : names) {
    const bool standard = name == "-";
    const std::string shown = standard ? "(standard input)" : name;
    Text error;
    std::unique_ptr<Input> file = standard ? nullptr : OpenInputFile(name, error);
    if (!standard && file == nullptr) {
      fail(shown, Text::Format(N_("cannot open: %s"), {error}));
      continue;
    }
    Input& in = standard ? standardInput : *file;
    converter.BeginText(shown);
    for (;;) {
      const char* data = nullptr;
      const std::ptrdiff_t n = in.View(buffer.data(), buffer.size(), &data);
      if (n < 0) {
        fail(shown, Text::Format(N_("cannot read: %s"), {Text::SystemError(errno)}));
        break;
      }
      if (n == 0) break;
      converter.Scan(std::string_view(data, static_cast<std::size_t>(n)));
      if (out.failed()) return 1;
    }
    converter.EndText();
  }
  if (options.json && converter.count() == 0) {
    out.Write(JsonLine({{"found", 0}, {"files", names.size()}}));
  }
  return status;
}

int ConvertAll(const Options& options, Input& in, Converter& converter, BufferedOutput& out, Output& err) {
  if (!options.operands.empty()) {
    for (const std::string& link : options.operands) converter.Record(link);
    return 0;
  }
  if (ConvertInput(in, options.separator(), converter, out)) return 0;
  err.Write("quenlow-cli: " + Localized(kCannotRead) + "\n");
  return 1;
}

}  // namespace quenlow::cli
