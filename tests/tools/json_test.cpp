/*
 * Tests the float formatter, JSON string escaping, the audit document's JSON text and the category
 * histogram text. format_f32 is checked against fixed layouts and then across a sweep of float bit
 * patterns for round trip and shortness. audit_json output is compared with text built by lines(),
 * so indentation and commas are checked exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "audit/audit_document.hpp"
#include "audit/json_writer.hpp"

namespace {

TEST(FormatF32, Layouts) {
  struct Case {
    float value;
    const char* text;
  };
  // 1e12 still prints in fixed form while 1e13 switches to exponent form, and 0.000001 stays fixed
  // while 1e-7 does not; negative exponents carry no plus sign or leading zero, and non-finite
  // values become null.
  const Case cases[] = {
      {64.0f, "64.0"},
      {12.5f, "12.5"},
      {0.05f, "0.05"},
      {0.000001f, "0.000001"},
      {1e13f, "1e+13"},
      {1e12f, "1000000000000.0"},
      {2.5e-7f, "2.5e-7"},
      {1e-7f, "1e-7"},
      {1234567.0f, "1234567.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-12.5f, "-12.5"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {125.99999f, "125.99999"},
      {3.529412f, "3.529412"},
      {1.5e13f, "1.5e+13"},
      {-2.5e-7f, "-2.5e-7"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::format_f32(c.value), c.text) << c.value;
}

// Every 65,536th bit pattern reads back to the same float, and no shorter digit string does.
TEST(FormatF32, RoundTripsAndIsShortest) {
  // The step is 65536 plus 7, so the low 16 bits drift from one sample to the next instead of
  // staying zero, giving about 65,530 samples.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 65536 + 7) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    const std::string text = tools::format_f32(f);
    if (!std::isfinite(f)) {
      EXPECT_EQ(text, "null");
      continue;
    }
    const float back = std::strtof(text.c_str(), nullptr);
    // ASSERT rather than EXPECT ends the sweep at the first pattern that does not round-trip, so
    // one fault does not flood the output.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
    // Count significant digits and check that one digit fewer cannot round-trip.
    std::string digits;
    for (const char ch : text.substr(0, text.find('e')))
      if (ch >= '0' && ch <= '9') digits += ch;
    const auto first = digits.find_first_not_of('0');
    // Zero and negative zero have no nonzero digit, so there is nothing to shorten.
    if (first == std::string::npos) continue;
    const auto last = digits.find_last_not_of('0');
    const int significant = static_cast<int>(last - first + 1);
    // A single significant digit cannot lose a digit. For "0.125" the digits are "0125", first is
    // 1 and last is 3, so significant is 3 and precision 1 tries two digits such as "1.2e-01",
    // which must not read back as 0.125f.
    if (significant > 1) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", significant - 2, static_cast<double>(f));
      EXPECT_NE(std::bit_cast<std::uint32_t>(std::strtof(buf, nullptr)),
                std::bit_cast<std::uint32_t>(f))
          << text << " could be " << buf;
    }
  }
}

TEST(JsonString, Escapes) {
  std::string out;
  tools::append_json_string(out, std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 16));
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"");
}

tools::SurfaceAudit example_row() {
  tools::SurfaceAudit s;
  s.did = "0x08000123";
  s.category = "Stone";
  s.surface_type = 2;
  s.mean_rgb = {0.5f, 0.25f, 0.125f};
  s.std_dev = {0.1f, 0.1f, 0.1f};
  s.luminance = 0.3f;
  s.variance = 0.01f;
  s.dominant_hue = 30.0f;
  s.saturation = 0.75f;
  s.width = 256;
  s.height = 256;
  s.solid = false;
  return s;
}

// Rows are joined with newlines and no newline follows the last one, so audit_json's text must end
// right after the closing brace.
std::string lines(std::initializer_list<std::pair<int, const char*>> rows) {
  std::string out;
  bool first = true;
  for (const auto& [indent, text] : rows) {
    if (!first) out += '\n';
    first = false;
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
  }
  return out;
}

TEST(AuditJson, OneSurfaceDocument) {
  tools::AuditDoc doc;
  doc.landblock = "0xA9B4";
  doc.portal_dat = "/home/tolvern/ac_base_dats/client_portal.dat";
  doc.cell_dat = "/home/tolvern/ac_base_dats/client_cell_1.dat";
  doc.total_surfaces = 1;
  doc.category_counts = {{"Stone", 1}};
  doc.surfaces = {example_row()};
  const std::string expected = lines({
      {0, "{"},
      {2, "\"landblock\": \"0xA9B4\","},
      {2, "\"portal_dat\": \"/home/tolvern/ac_base_dats/client_portal.dat\","},
      {2, "\"cell_dat\": \"/home/tolvern/ac_base_dats/client_cell_1.dat\","},
      {2, "\"total_surfaces\": 1,"},
      {2, "\"category_counts\": {"},
      {4, "\"Stone\": 1"},
      {2, "},"},
      {2, "\"surfaces\": ["},
      {4, "{"},
      {6, "\"did\": \"0x08000123\","},
      {6, "\"category\": \"Stone\","},
      {6, "\"surface_type\": 2,"},
      {6, "\"mean_rgb\": ["},
      {8, "0.5,"},
      {8, "0.25,"},
      {8, "0.125"},
      {6, "],"},
      {6, "\"std_dev\": ["},
      {8, "0.1,"},
      {8, "0.1,"},
      {8, "0.1"},
      {6, "],"},
      {6, "\"luminance\": 0.3,"},
      {6, "\"variance\": 0.01,"},
      {6, "\"dominant_hue\": 30.0,"},
      {6, "\"saturation\": 0.75,"},
      {6, "\"width\": 256,"},
      {6, "\"height\": 256,"},
      {6, "\"solid\": false"},
      {4, "}"},
      {2, "]"},
      {0, "}"},
  });
  EXPECT_EQ(tools::audit_json(doc), expected);
}

TEST(AuditJson, EmptyDocumentAndKeyLayout) {
  // A landblock of 0x12 is written with four zero-padded hex digits, the invalid byte in the cell
  // path comes out as a three-byte replacement sequence, and empty lists are written as {} and []
  // on one line.
  const auto doc = tools::build_audit_doc(0x12, "data/p.dat", "c\xFF.dat", {}, {});
  const std::string expected = lines({
      {0, "{"},
      {2, "\"landblock\": \"0x0012\","},
      {2, "\"portal_dat\": \"data/p.dat\","},
      {2, "\"cell_dat\": \"c\xEF\xBF\xBD.dat\","},
      {2, "\"total_surfaces\": 0,"},
      {2, "\"category_counts\": {},"},
      {2, "\"surfaces\": []"},
      {0, "}"},
  });
  EXPECT_EQ(tools::audit_json(doc), expected);
}

TEST(Histogram, ByteOrderAndWidth) {
  const tools::CategoryCounts counts = {
      {"Wood", 3}, {"Stone", 123456789}, {"Snow", 1}, {"Foliage", 2}, {"Dirt", 12345678}};
  // Rows come out in byte order of the names. Each count gets two spaces and a right-aligned field
  // of 8, so 2 becomes nine spaces then 2, while 123456789 overflows the field and is not cut.
  EXPECT_EQ(tools::histogram_text(counts),
            "Category histogram:\n"
            "  12345678 Dirt\n"
            "         2 Foliage\n"
            "         1 Snow\n"
            "  123456789 Stone\n"
            "         3 Wood\n");
  // With no categories only the heading line remains.
  EXPECT_EQ(tools::histogram_text({}), "Category histogram:\n");
}

}  // namespace
