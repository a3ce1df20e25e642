// Crash-server URLs: what is accepted, how it is split for sending, and that
// keys and passwords never survive into the shown form or a quoted command
// line.
#include <gtest/gtest.h>

#include <string>

#include "common/http_url.h"

namespace {

TEST(HttpUrl, GoodUrlsAreSplitForSending) {
    struct Case {
        const wchar_t* text;
        bool secure;
        const wchar_t* host;
        uint16_t port;
        const wchar_t* target;  // path and query as sent
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"http://127.0.0.1:8080/submit", false, L"127.0.0.1", 8080, L"/submit",
         L"http://127.0.0.1:8080/submit"},
        {L"https://o1.example/api/42/minidump/?sentry_key=abc", true, L"o1.example", 443,
         L"/api/42/minidump/?sentry_key=abc", L"https://o1.example/api/42/minidump/"},
        {L"HTTPS://Crash.Example", true, L"Crash.Example", 443, L"/", L"https://Crash.Example/"},
        {L"http://host?token=1#frag", false, L"host", 80, L"/?token=1", L"http://host/"},
        {L"http://user:secret@host:81/p#x", false, L"host", 81, L"/p", L"http://host:81/p"},
        {L"http://[::1]:9000/post?k=v", false, L"::1", 9000, L"/post?k=v",
         L"http://[::1]:9000/post"},
        {L"http://host:/p", false, L"host", 80, L"/p", L"http://host/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        HttpUrl url;
        ASSERT_EQ(UrlFault::kNone, ParseHttpUrl(c.text, &url));
        EXPECT_EQ(c.secure, url.secure);
        EXPECT_EQ(c.host, url.host);
        EXPECT_EQ(c.port, url.port);
        EXPECT_EQ(c.target, RequestTarget(url));
        EXPECT_EQ(c.shown, ShownUrl(url));
        EXPECT_EQ(ShownUrl(url).find(L"secret"), std::wstring::npos);
    }
}

TEST(HttpUrl, BadUrlsAreRefusedWithTheirFault) {
    const std::wstring longPath(kMaxUrlLength - 15, L'a');
    const std::wstring longHost(kMaxHostLength + 1, L'h');
    struct Case {
        std::wstring text;
        UrlFault fault;
    };
    const Case cases[] = {
        {L"ftp://host/x", UrlFault::kNotHttp},
        {L"host:8080/x", UrlFault::kNotHttp},
        {L"http:/host", UrlFault::kNotHttp},
        {L"", UrlFault::kNotHttp},
        {L"http://", UrlFault::kNoHost},
        {L"https:///path", UrlFault::kNoHost},
        {L"http://user@/path", UrlFault::kNoHost},
        {L"http://:80/", UrlFault::kNoHost},
        {L"http://[::1/", UrlFault::kNoHost},
        {L"http://host:0/", UrlFault::kBadPort},
        {L"http://host:65536/", UrlFault::kBadPort},
        {L"http://host:99999999999/", UrlFault::kBadPort},
        {L"http://host:8o/", UrlFault::kBadPort},
        {L"http://[::1]x/", UrlFault::kBadPort},
        {L"http://host/a b", UrlFault::kBadCharacter},
        {L"http://host/\n", UrlFault::kBadCharacter},
        {L"http://host/p?k=\"x", UrlFault::kBadCharacter},
        {L"http://host.example/" + longPath, UrlFault::kTooLong},
        {L"http://" + longHost + L"/", UrlFault::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text.begin(), c.text.end()));
        HttpUrl url;
        url.host = L"unchanged";
        EXPECT_EQ(c.fault, ParseHttpUrl(c.text.c_str(), &url));
        EXPECT_EQ(L"unchanged", url.host);
        EXPECT_NE(std::wstring(), UrlFaultText(c.fault));
    }
    HttpUrl url;
    const std::wstring longest = L"http://host.example/" + std::wstring(kMaxUrlLength - 20, L'a');
    EXPECT_EQ(UrlFault::kNone, ParseHttpUrl(longest.c_str(), &url));
}

TEST(HttpUrl, CommandLineKeepsEverythingButUrlSecrets) {
    struct Case {
        const wchar_t* line;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"varnhold -e 1 app.exe", L"varnhold -e 1 app.exe"},
        {L"varnhold -upload https://h/api/1/minidump/?sentry_key=KEY -e app.exe",
         L"varnhold -upload https://h/api/1/minidump/ -e app.exe"},
        {L"\"C:\\Program Files\\v.exe\" -upload \"http://u:KEY@h:8/p?k=KEY\" 12",
         L"\"C:\\Program Files\\v.exe\" -upload http://h:8/p 12"},
        // A quote in the middle of an argument does not end it.
        {L"v -upload http://h/p\"?k=KEY\" x", L"v -upload http://h/p x"},
        {L"v -upload http://h/p?k=KEY\\\"KEY y", L"v -upload http://h/p y"},
        {L"v \"-upload=HTTP://h/p?k=KEY and more\"", L"v \"-upload=HTTP://h/p and more\""},
        {L"v -send d -upload http://a/?KEY -upload https://b/#KEY",
         L"v -send d -upload http://a/ -upload https://b/"},
        {L"v -upload http://h/p?k=KEY\"", L"v -upload http://h/p"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + wcslen(c.line)));
        const std::wstring shown = CommandLineWithoutUrlSecrets(c.line);
        EXPECT_EQ(c.expected, shown);
        EXPECT_EQ(shown.find(L"KEY"), std::wstring::npos);
    }
}

TEST(HttpUrl, ShownTextOfAnyUrlLikeText) {
    EXPECT_EQ(L"https://h/p", ShownUrlText(L"https://u:pw@h/p?k=1"));
    EXPECT_EQ(L"http://", ShownUrlText(L"http://?k=1"));
    EXPECT_EQ(L"http:///x", ShownUrlText(L"http://@/x#k"));
    EXPECT_EQ(L"not a url?k=1", ShownUrlText(L"not a url?k=1"));
}

TEST(HttpUrl, UserInformationBecomesBasicCredentials) {
    struct Case {
        const wchar_t* text;
        const wchar_t* authorization;
    };
    const Case cases[] = {
        {L"http://h/", L""},
        {L"http://Aladdin:open%20sesame@h/", L"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {L"http://a@b:p%40ss@h/", L"Basic YUBiOnBAc3M="},
        {L"http://u:%zz%4@h/", L"Basic dTolenolNA=="},
    };
    for (const Case& c : cases) {
        HttpUrl url;
        ASSERT_EQ(UrlFault::kNone, ParseHttpUrl(c.text, &url));
        EXPECT_EQ(c.authorization, BasicAuthorization(url));
    }
    HttpUrl url;
    ASSERT_EQ(UrlFault::kNone, ParseHttpUrl(L"http://\u00e9:x@h/", &url));
    EXPECT_EQ(L"Basic w6k6eA==", BasicAuthorization(url));
}

}  // namespace
