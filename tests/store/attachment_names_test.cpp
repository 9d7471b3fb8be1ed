/*
 * Table-driven checks of the two name helpers. sanitize_file_name must turn each code point
 * outside an allowed ASCII set into one underscore, and count stray or truncated bytes one each.
 * mime_type_for_name must pick a type from the lower-cased ending alone. A third test repeats the
 * type check under a Turkish locale compiled in a temporary home, so the result cannot depend on
 * the user's locale.
 */
#include "store/attachment_names.h"

#include <gtest/gtest.h>

#include "support/compiled_locale.h"
#include "support/temp_home.h"

namespace zk {
namespace {

// One case: the name given and the result expected, both views of literals in the tables.
struct NameCase {
  std::string_view given;
  std::string_view expected;
};

TEST(SanitizeFileName, KeepsOnlyTheSafeAsciiSetOneUnderscorePerCodePoint) {
  // Worked example: in the first case each CJK character, three UTF-8 bytes, becomes one
  // underscore, while the space and ".JPG" stay. Dots are kept, so ".." and "../" lose only their
  // slashes. The last case needs an explicit length because its literal holds a NUL.
  const NameCase cases[] = {
      {"证书扫 描件.JPG", "___ __.JPG"},
      {"a/b\\c.txt", "a_b_c.txt"},
      {"", ""},
      {"Scan-2024_v1.2 final.pdf", "Scan-2024_v1.2 final.pdf"},
      {"C:\\x\"y'<z>|?*.pdf", "C__x_y__z____.pdf"},
      {"..", ".."},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"tab\tnew\nline", "tab_new_line"},
      {"caf\xc3\xa9.png", "caf_.png"},            // two-byte code point
      {"face\xf0\x9f\x98\x80.png", "face_.png"},  // four-byte code point
      {"bad\xff\xfe.txt", "bad__.txt"},           // stray bytes count one each
      {"cut\xe4\xb8", "cut__"},                   // truncated sequence
      {std::string_view("nul\0x", 5), "nul_x"},
  };
  for (const auto& c : cases) {
    // The given name is streamed on failure, so a failing row names itself.
    EXPECT_EQ(sanitize_file_name(c.given), c.expected) << "name: " << c.given;
  }
}

TEST(MimeTypeForName, MatchesTheLowerCasedEndingFirstRowWins) {
  // As the cases show, only the ending after the last dot counts, folded in ASCII. Full-width
  // letters and "İ" do not reach a known ending, while an invalid byte before ".png" does not stop
  // the match.
  const NameCase cases[] = {
      {"a.png", "image/png"},
      {"PHOTO.JPG", "image/jpeg"},
      {"photo.Jpeg", "image/jpeg"},
      {"anim.gif", "image/gif"},
      {"x.WEBP", "image/webp"},
      {"x.bmp", "image/bmp"},
      {"证书.PDF", "application/pdf"},
      {"ÜBER.PDF", "application/pdf"},
      {"letter.doc", "application/msword"},
      {"letter.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"report.XLSX", "application/vnd.ms-excel"},
      {"report.xls", "application/vnd.ms-excel"},
      {"notes.txt", "text/plain"},
      {".md", "text/markdown"},
      {"README.MD", "text/markdown"},
      {"notes.markdown", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"x.ＰＮＧ", "application/octet-stream"},  // full-width letters stay full-width
      {"X.GİF", "application/octet-stream"},     // İ lower-cases to i and a combining dot
      {"", "application/octet-stream"},
      {"bad\xff.png", "image/png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mime_type_for_name(c.given), c.expected) << "name: " << c.given;
  }
}

// The user's locale must not change the type: a Turkish one lower-cases "I" to a dotless "ı".
TEST(MimeTypeForName, IsTheSameUnderATurkishLocale) {
  test::TempHome home;
  test::CompiledLocale turkish(home.root() / "locale", "tr_TR");
  // Skips when the locale cannot be compiled or activated, and reports why.
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  // ASCII "I" must still fold to "i" here, so GIF and XLSX match under tr_TR.
  const NameCase cases[] = {
      {"PHOTO.GIF", "image/gif"},
      {"LIST.XLSX", "application/vnd.ms-excel"},
      {"X.GİF", "application/octet-stream"},
      {"scan.pdf", "application/pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mime_type_for_name(c.given), c.expected) << "name: " << c.given;
  }
}

}  // namespace
}  // namespace zk
