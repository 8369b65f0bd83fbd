// The table, JSON and CSV forms of a sizing run.
#include "tool/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "minihost/Runtime.h"
#include "textio/Ascii.h"
#include "tool/Columns.h"
#include "tool/Cpus.h"
#include "tool/LineInputs.h"
#include "tool/OrderedBlocks.h"
#include "tool/RatingReport.h"
#include "tool/Utf8.h"
#include "tool/report/HtmlReport.h"

namespace tarnix::tool {
namespace {

void Pad(BufferedWriter& out, std::string_view text, std::size_t width) {
  out.Write(text);
  for (std::size_t w = DisplayWidth(text); w < width; ++w) out.Put(' ');
}

std::string DiameterText(const SizingResults& results, const LineResult& line) {
  if (!line.hasDiameter) return "-";
  // Six significant digits for reading; JSON and CSV carry the exact value.
  char number[32];
  std::snprintf(number, sizeof number, "%.6g", line.diameter);
  std::string text = number;
  const std::string& units = results.texts[line.units];
  if (!units.empty()) text += " " + units;
  return text;
}

void WriteTable(const SizingResults& results, BufferedWriter& out) {
  std::size_t nameWidth = 4, methodWidth = 6, diameterWidth = 8;
  for (const LineResult& line : results.lines) {
    nameWidth = std::max(nameWidth, DisplayWidth(line.line->name));
    methodWidth = std::max(methodWidth, DisplayWidth(results.texts[line.method]));
    diameterWidth = std::max(diameterWidth, DisplayWidth(DiameterText(results, line)));
  }
  // The rating's columns, between the diameter and the status.
  std::vector<std::string> ratingHeaders, cells;
  std::vector<std::size_t> ratingWidths;
  if (results.rated) {
    ratingHeaders = RatingTableHeaders(results);
    for (const std::string& header : ratingHeaders) ratingWidths.push_back(DisplayWidth(header));
    for (const LineResult& line : results.lines) {
      RatingTableCells(results, line, cells);
      for (std::size_t c = 0; c < cells.size(); ++c) {
        ratingWidths[c] = std::max(ratingWidths[c], DisplayWidth(cells[c]));
      }
    }
  }
  const std::string gap = "  ";
  std::string joined;
  Pad(out, "Line", nameWidth);
  out.Write(gap);
  Pad(out, "Method", methodWidth);
  out.Write(gap);
  Pad(out, "Diameter", diameterWidth);
  out.Write(gap);
  for (std::size_t c = 0; c < ratingHeaders.size(); ++c) {
    Pad(out, ratingHeaders[c], ratingWidths[c]);
    out.Write(gap);
  }
  out.Write("Status\n");
  for (const LineResult& line : results.lines) {
    Pad(out, line.line->name, nameWidth);
    out.Write(gap);
    Pad(out, results.texts[line.method], methodWidth);
    out.Write(gap);
    Pad(out, DiameterText(results, line), diameterWidth);
    out.Write(gap);
    if (results.rated) {
      RatingTableCells(results, line, cells);
      for (std::size_t c = 0; c < cells.size(); ++c) {
        Pad(out, cells[c], ratingWidths[c]);
        out.Write(gap);
      }
    }
    // A line not sized shows the tool's reasons, then the module's messages.
    const bool reasonShown = !IsSized(line) && results.rated && !line.notes.empty();
    out.Write(IsSized(line) ? "sized" : "not sized");
    if (reasonShown) {
      constexpr std::string_view kPrefix = "not sized: ";
      std::string_view separator = ": ";
      for (std::string_view note : line.notes) {
        if (note.substr(0, kPrefix.size()) == kPrefix) note.remove_prefix(kPrefix.size());
        out.Write(separator);
        out.Write(note);
        separator = " | ";
      }
    }
    if (!line.messages.empty()) {
      out.Write(reasonShown ? " | " : ": ");
      JoinMessages(line, joined);
      out.Write(joined);
    }
    out.Put('\n');
  }
  std::size_t sized = results.SizedCount();
  out.Put('\n');
  out.Integer(static_cast<long long>(results.lines.size()));
  out.Write(results.lines.size() == 1 ? " line: " : " lines: ");
  out.Integer(static_cast<long long>(sized));
  out.Write(" sized, ");
  out.Integer(static_cast<long long>(results.lines.size() - sized));
  out.Write(" not sized\n");
}

// A text of the tool's own that needs no escaping (printable ASCII without
// quotes or backslashes: units, fluid and host value names), quoted as it
// is: most of what a line's inputs hold, written without the escaping scan.
void PlainJsonString(std::string_view text, BufferedWriter& out) {
  out.Put('"');
  out.Write(text);
  out.Put('"');
}

// {"value": v, "units": "u"}, the value null when it is not a finite
// number or is 0 (not known).
void JsonQuantity(OutputQuantity quantity, BufferedWriter& out) {
  out.Write("{\"value\": ");
  if (quantity.value != 0 && std::isfinite(quantity.value)) {
    out.Number(quantity.value);
  } else {
    out.Write("null");
  }
  out.Write(", \"units\": ");
  PlainJsonString(quantity.units, out);
  out.Put('}');
}

// The tool's "notes" and the line's "inputs" (its fluid as rated, in the
// run's units).
void WriteNotesAndInputs(const SizingResults& results, const LineResult& line,
                         BufferedWriter& out) {
  const int unitType = results.metric ? 1 : 0;
  out.Write(", \"notes\": [");
  bool firstNote = true;
  ForEachNote(line, [&](const std::string& note) {
    if (!firstNote) out.Write(", ");
    firstNote = false;
    out.JsonString(note);  // may quote the project's names
  });
  out.Put(']');
  if (!line.fluid) return;
  const LineFluid& fluid = *line.fluid;
  out.Write(", \"inputs\": {\"massFlow\": ");
  JsonQuantity(MassFlowOut(fluid.massFlowLbH, unitType), out);
  out.Write(", \"density\": ");
  JsonQuantity(DensityOut(fluid.densityPcf, unitType), out);
  out.Write(", \"viscosity\": ");
  JsonQuantity(ViscosityOut(fluid.viscosityCp), out);
  out.Write(", \"fluid\": ");
  if (const char* name = FluidName(fluid.fluidType)) {
    PlainJsonString(name, out);
  } else {
    out.Write("null");
  }
  out.Write(fluid.fluidInferred ? ", \"fluidInferred\": true" : ", \"fluidInferred\": false");
  out.Write(", \"defaults\": [");
  for (std::size_t i = 0; i < fluid.defaults.size(); ++i) {
    const AssumedValue& assumed = fluid.defaults[i];
    const OutputQuantity quantity = AssumedOut(assumed, unitType);
    out.Write(i > 0 ? ", {\"name\": " : "{\"name\": ");
    PlainJsonString(assumed.name, out);
    out.Write(", \"value\": ");
    out.Number(quantity.value);
    out.Write(", \"units\": ");
    PlainJsonString(quantity.units, out);
    out.Put('}');
  }
  out.Write("]}");
}

// Text `index` of the results' table as a JSON string.
void WriteTableText(const SizingResults& results, std::uint32_t index, BufferedWriter& out) {
  if (index < results.jsonTexts.size())
    out.Write(results.jsonTexts[index]);
  else
    out.JsonString(results.texts[index]);
}

void WriteJsonLine(const SizingResults& results, const LineResult& line, BufferedWriter& out) {
  out.Write("{\"name\": ");
  out.JsonString(line.line->name);
  out.Write(", \"method\": ");
  WriteTableText(results, line.method, out);
  out.Write(", \"result\": ");
  out.Integer(line.result);
  out.Write(", \"diameter\": ");
  if (line.hasDiameter) {
    out.Number(line.diameter);
    out.Write(", \"units\": ");
    WriteTableText(results, line.units, out);
  } else {
    out.Write("null, \"units\": null");
  }
  out.Write(", \"messages\": [");
  for (std::size_t i = 0; i < line.messages.size(); ++i) {
    if (i > 0) out.Write(", ");
    out.JsonString(line.messages[i]);
  }
  out.Put(']');
  if (results.rated) WriteNotesAndInputs(results, line, out);
  WriteRatingJson(results, line, out);
  out.Put('}');
}

// A rated line takes some 1.7 kB of JSON, thirteen times its sizing alone:
// formatted on one thread, the text of a 100,000-line project took longer
// than sizing and rating it. Large rated runs are formatted on several
// threads in blocks of lines, while the calling thread writes the blocks
// done in line order. The threads stay at most kJsonBlocksAhead blocks per
// thread ahead of the writer: some 7 MB in all at 8 threads, held at the
// run's peak (blocks of 512 lines held 14 MB, and wrote no faster).
constexpr std::size_t kParallelJsonLines = 2000;
constexpr std::size_t kJsonBlockLines = 256;
constexpr std::size_t kJsonBlocksAhead = 2;

const char* JsonSeparator(std::size_t index) { return index == 0 ? "\n  " : ",\n  "; }

void WriteJsonLines(const SizingResults& results, BufferedWriter& out) {
  const std::size_t total = results.lines.size();
  const unsigned threads = std::min(UsableCpuCount(), 8u);
  if (!results.rated || total < kParallelJsonLines || threads < 2) {
    for (std::size_t i = 0; i < total; ++i) {
      out.Write(JsonSeparator(i));
      WriteJsonLine(results, results.lines[i], out);
    }
    return;
  }
  WriteInOrder((total + kJsonBlockLines - 1) / kJsonBlockLines, threads, threads * kJsonBlocksAhead,
               [&](unsigned /*thread*/, std::size_t b, TextBlock& text) {
                 BufferedWriter block(text);
                 const std::size_t end = std::min(total, (b + 1) * kJsonBlockLines);
                 for (std::size_t i = b * kJsonBlockLines; i < end; ++i) {
                   block.Write(JsonSeparator(i));
                   WriteJsonLine(results, results.lines[i], block);
                 }
                 block.Flush();
               },
               [&](std::size_t /*block*/, std::string_view text) { out.WriteDirect(text); });
}

void WriteJsonHead(const SizingResults& results, BufferedWriter& out) {
  out.Write("{");
  if (results.run) {
    out.Write("\"run\": ");
    WriteRunObject(*results.run, out);
    out.Write(",\n ");
  }
  out.Write("\"lines\": [");
}

void WriteJsonTail(std::size_t lineCount, BufferedWriter& out) {
  out.Write(lineCount == 0 ? "]}\n" : "\n]}\n");
}

void WriteJson(const SizingResults& results, BufferedWriter& out) {
  WriteJsonHead(results, out);
  WriteJsonLines(results, out);
  WriteJsonTail(results.lines.size(), out);
}

void WriteCsvHeader(const std::vector<const Column*>& columns, BufferedWriter& out) {
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.Put(',');
    out.CsvField(CsvHeader(*columns[c]));
  }
  out.Put('\n');
}

void WriteCsvLine(const SizingResults& results, const std::vector<const Column*>& columns,
                  const LineResult& line, BufferedWriter& out) {
  Cell cell;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.Put(',');
    columns[c]->get(results, line, cell);
    switch (cell.kind) {
      case Cell::Kind::kEmpty:
        break;
      case Cell::Kind::kText:
        out.CsvField(cell.text);
        break;
      case Cell::Kind::kNumber:
        if (columns[c]->computed) {
          out.Figure(cell.number);
        } else {
          out.Number(cell.number);
        }
        break;
      case Cell::Kind::kInteger:
        out.Integer(cell.integer);
        break;
    }
  }
  out.Put('\n');
}

void WriteCsv(const SizingResults& results, BufferedWriter& out) {
  const std::vector<const Column*> columns = ColumnsFor(results);
  WriteCsvHeader(columns, out);
  for (const LineResult& line : results.lines) WriteCsvLine(results, columns, line, out);
}

}  // namespace

std::uint32_t SizingResults::Intern(std::string_view text) {
  // Consecutive lines mostly share their texts: try the last one first,
  // then, while there are few, every text kept so far.
  if (last_ < texts.size() && texts[last_] == text) return last_;
  constexpr std::size_t kScanned = 16;
  if (texts.size() <= kScanned) {
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == text) return last_ = i;
    }
  }
  auto [it, inserted] =
      index_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
  if (inserted) {
    texts.emplace_back(text);
    TextBlock literal;
    BufferedWriter json(literal);
    json.JsonString(text);
    json.Flush();
    jsonTexts.emplace_back(literal.View());
  }
  last_ = it->second;
  return last_;
}

std::size_t SizingResults::SizedCount() const {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), IsSized));
}

void JoinTexts(const std::vector<std::string>& texts, std::string& joined) {
  joined.clear();
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += " | ";
    joined += text;
  }
}

void WriteRunObject(const RunInfo& run, BufferedWriter& out, bool inScript) {
  out.Write("{\"project\": ");
  out.JsonString(run.project, inScript);
  out.Write(", \"unitSystem\": ");
  out.JsonString(run.unitSystem, inScript);
  out.Write(", \"database\": ");
  out.JsonString(run.database, inScript);
  out.Write(", \"version\": ");
  out.JsonString(run.version, inScript);
  if (run.rating) {
    out.Write(", \"designBasis\": ");
    out.JsonString(run.rating->designBasis, inScript);
    out.Write(", \"schedule\": ");
    out.JsonString(run.rating->schedule, inScript);
    out.Write(", \"roughness\": {\"value\": ");
    out.Number(run.rating->roughness);
    out.Write(", \"units\": ");
    out.JsonString(run.rating->roughnessUnits, inScript);
    out.Write("}, \"erosionalC\": ");
    out.Number(run.rating->erosionalC);
  }
  out.Write("}");
}

void JoinNotes(const LineResult& line, std::string& joined) {
  joined.clear();
  ForEachNote(line, [&joined](const std::string& note) {
    if (!joined.empty()) joined += " | ";
    joined += note;
  });
}

void JoinMessages(const LineResult& line, std::string& joined) { JoinTexts(line.messages, joined); }

bool IsSized(const LineResult& line) {
  return line.result == 1 && line.hasDiameter && line.diameter > 0;
}

namespace {

const OutputFormat kOutputFormats[] = {
    {"table", Format::kTable, {".txt"}},
    {"json", Format::kJson, {".json"}},
    {"csv", Format::kCsv, {".csv"}},
    {"xlsx", Format::kXlsx, {".xlsx"}},
    {"html", Format::kHtml, {".html", ".htm"}},
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kOutputFormats; }

const OutputFormat* FindOutputFormat(std::string_view name) {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

const OutputFormat& OutputFormatOf(Format format) {
  for (const OutputFormat& known : kOutputFormats) {
    if (known.format == format) return known;
  }
  return kOutputFormats[0];
}

const OutputFormat* OutputFormatForFile(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return nullptr;
  std::string extension(path.substr(dot));
  for (char& c : extension) c = textio::AsciiLower(c);
  for (const OutputFormat& format : kOutputFormats) {
    for (std::string_view known : format.extensions) {
      if (!known.empty() && known == extension) return &format;
    }
  }
  return nullptr;
}

bool WrittenByLine(Format format) { return format == Format::kJson || format == Format::kCsv; }

LineWriter::LineWriter(const SizingResults& shape, Format format) : format_(format) {
  if (!WrittenByLine(format)) throw std::logic_error("the format is not written line by line");
  if (format == Format::kCsv) columns_ = ColumnsFor(shape);
}

void LineWriter::Head(const SizingResults& shape, BufferedWriter& out) const {
  if (format_ == Format::kJson) {
    WriteJsonHead(shape, out);
  } else {
    WriteCsvHeader(columns_, out);
  }
}

void LineWriter::Line(const SizingResults& texts, std::size_t index, const LineResult& line,
                      BufferedWriter& out) const {
  if (format_ == Format::kJson) {
    out.Write(JsonSeparator(index));
    WriteJsonLine(texts, line, out);
  } else {
    WriteCsvLine(texts, columns_, line, out);
  }
}

void LineWriter::Tail(std::size_t lineCount, BufferedWriter& out) const {
  if (format_ == Format::kJson) WriteJsonTail(lineCount, out);
}

void WriteResults(const SizingResults& results, Format format, BufferedWriter& out) {
  switch (format) {
    case Format::kTable:
      WriteTable(results, out);
      break;
    case Format::kJson:
      WriteJson(results, out);
      break;
    case Format::kCsv:
      WriteCsv(results, out);
      break;
    case Format::kHtml:
      WriteHtmlReport(results, out);
      break;
    case Format::kXlsx:
      throw std::logic_error("a workbook is not written to a stream");
  }
  out.Flush();
}

}  // namespace tarnix::tool
