// URL helpers of the stream cameras. Header-only so that the settings and the config command
// can use them without linking FFmpeg. A camera URL often carries its password
// ("rtsp://admin:secret@cam/..." or "...?user=admin&pwd=secret"); nothing this program shows,
// logs or prints may carry it.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace qv::capture {

namespace streamurl_detail {

inline std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Query parameters whose value is a secret.
inline bool IsSecretParameter(std::string_view name) {
    static constexpr std::string_view kSecret[] = {
        "pass",   "password", "passwd",  "pwd",          "pw",      "token", "key",      "auth",
        "secret", "apikey",   "api_key", "access_token", "authkey", "sig",   "signature"};
    const std::string lower = Lower(name);
    return std::find(std::begin(kSecret), std::end(kSecret), lower) != std::end(kSecret);
}

inline bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace streamurl_detail

// True when url names a local file: no "scheme://" in front, or the scheme "file".
inline bool IsLocalFileUrl(std::string_view url) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return true;
    for (size_t i = 0; i < sep; ++i)
        if (!streamurl_detail::IsSchemeChar(url[i])) return true;
    return streamurl_detail::Lower(url.substr(0, sep)) == "file";
}

// url without its credentials: the user information before the host becomes "***" and the
// values of secret query parameters (password, pwd, token, ...) become "***". Over-redacts
// rather than leak: everything up to the last "@" goes, so a password with an unescaped "/",
// "?" or "#" is hidden too. Text that is not a URL comes back unchanged.
inline std::string RedactUrl(const std::string& url) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return url;
    for (size_t i = 0; i < sep; ++i)
        if (!streamurl_detail::IsSchemeChar(url[i])) return url;
    const size_t start = sep + 3;
    std::string out = url.substr(0, start);
    std::string rest = url.substr(start);
    // The last "@" anywhere: a password may hold an unescaped "#", "/" or "?" too.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest = "***" + rest.substr(at);
    // Secret query parameters.
    const size_t query = rest.find('?');
    if (query != std::string::npos) {
        const size_t end = rest.find('#', query);
        const size_t stop = end == std::string::npos ? rest.size() : end;
        std::string q;
        size_t pos = query + 1;
        while (pos <= stop) {
            size_t amp = rest.find_first_of("&;", pos);
            if (amp == std::string::npos || amp > stop) amp = stop;
            std::string_view param(rest.data() + pos, amp - pos);
            const size_t eq = param.find('=');
            if (eq != std::string_view::npos &&
                streamurl_detail::IsSecretParameter(param.substr(0, eq)))
                q += std::string(param.substr(0, eq + 1)) + "***";
            else
                q += param;
            if (amp < stop) q += rest[amp];
            pos = amp + 1;
        }
        rest = rest.substr(0, query + 1) + q + rest.substr(stop);
    }
    return out + rest;
}

// text with every URL in it redacted (a URL runs from its scheme to the next blank or quote).
// For library messages that may quote the address they failed on.
inline std::string RedactText(const std::string& text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t sep = text.find("://", pos);
        if (sep == std::string::npos) break;
        size_t begin = sep;
        while (begin > pos && streamurl_detail::IsSchemeChar(text[begin - 1])) --begin;
        size_t end = sep + 3;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               text[end] != '"' && text[end] != '\'' && text[end] != '<' && text[end] != '>')
            ++end;
        out.append(text, pos, begin - pos);
        if (begin == sep)
            out.append(text, sep, end - sep);
        else
            out += RedactUrl(text.substr(begin, end - begin));
        pos = end;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace qv::capture
