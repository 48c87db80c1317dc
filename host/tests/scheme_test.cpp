#include <gtest/gtest.h>

#include "signin/linux/desktop_entry.h"
#include "signin/scheme.h"

namespace movra::signin {
namespace {

TEST(DesktopEntry, QuotesTheExecutableAndTakesTheUrl) {
  std::string entry = desktop_entry("/opt/my apps/mo\"vra$");
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/mo\\\\\"vra\\\\$\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/movra;\n"), std::string::npos);
}

TEST(MimeApps, MakesUsTheDefaultAndKeepsEverythingElse) {
  const std::string mime = "x-scheme-handler/movra", id = "com.movra.assistant.desktop";
  struct Case {
    std::string before, after;
  };
  for (const auto& c : std::vector<Case>{
           {"", "[Default Applications]\nx-scheme-handler/movra=com.movra.assistant.desktop\n"},
           {"[Default Applications]\ntext/html=firefox.desktop\n",
            "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/movra=com.movra.assistant.desktop\n"},
           {"[Default Applications]\nx-scheme-handler/movra=old.desktop\ntext/html=f.desktop\n[Added "
            "Associations]\nx-scheme-handler/movra=old.desktop\n",
            "[Default Applications]\nx-scheme-handler/movra=com.movra.assistant.desktop\ntext/html=f.desktop\n[Added "
            "Associations]\nx-scheme-handler/movra=old.desktop\n"},
           {"[Added Associations]\na=b.desktop\n",
            "[Added Associations]\na=b.desktop\n[Default "
            "Applications]\nx-scheme-handler/movra=com.movra.assistant.desktop\n"},
           {"[Default Applications]\na=b.desktop\n[Added Associations]\nc=d.desktop\n",
            "[Default Applications]\na=b.desktop\nx-scheme-handler/movra=com.movra.assistant.desktop\n[Added "
            "Associations]\nc=d.desktop\n"},
       })
    EXPECT_EQ(with_default_handler(c.before, mime, id), c.after) << c.before;
}

}  // namespace
}  // namespace movra::signin
