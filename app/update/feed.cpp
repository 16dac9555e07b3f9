/*
 * Builds the curl command lines and turns one run of curl into a checked Release or a message for
 * the user. check() refuses a bad address before a process starts, runs curl with its output
 * captured, then tests the size limit, the exit code and the parsed document in that order, so the
 * first failure decides the message. curl() holds the arguments that the feed and the archive
 * download share, and callers append their own limits behind them.
 */
#include "app/update/feed.h"

#include <cstdlib>

#include "core/text.h"

namespace pimo::update {

namespace {

std::string larger_than_a_release() { return "The download is larger than a release can be"; }

}  // namespace

std::string feed() {
    if (const char* value = std::getenv("PIMO_UPDATE_FEED"); value != nullptr && text::is_valid_utf8(value))
        return value;
    return default_feed();
}

Command curl(std::string_view address) {
    // -q has to come first, because curl skips its configuration file only when that is the first
    // argument. The "=" replaces the default protocol set, so a local http address can be fetched
    // but a redirect from it must lead to https. Less than 1 byte a second for 30 seconds ends
    // curl with exit code 28.
    return Command{"/usr/bin/curl",
                   {"-q", "--fail", "--silent", "--show-error", "--location", "--max-redirs", "5",
                    "--connect-timeout", "30", "--speed-limit", "1", "--speed-time", "30", "--proto",
                    local(address) ? "=http,https" : "=https", "--proto-redir", "=https", "--user-agent",
                    "Pimo/" + std::string(VERSION), "--url", std::string(address)}};
}

std::string curl_failure(std::optional<int> exit_code, std::string_view host) {
    const std::string name(host);
    // A missing exit code becomes -1, which matches no case and gets the general message.
    switch (exit_code.value_or(-1)) {
        case 6:
        case 7:
        case 28:
        case 35:
        case 56:
            return "Could not reach " + name + ". Check the connection and try again.";
        case 22:
            return name + " has no update to offer right now.";
        case 60:
            return name + "'s certificate could not be checked";
        case 63:
            return larger_than_a_release();
        default:
            return "Could not get the update from " + name;
    }
}

Command check_command(std::string_view address, const Config& config) {
    Command command = curl(address);
    for (std::string arg : {std::string("--max-time"), std::string("60"), std::string("--max-filesize"),
                            std::to_string(config.feed_limit), std::string("--header"),
                            std::string("Cache-Control: no-cache")})
        command.args.push_back(std::move(arg));
    return command;
}

Result<Release> check(std::string_view address, const Config& config, const Stop* stop) {
    if (!https_or_local(address)) return fail("The update address isn't https");
    const Command command = check_command(address, config);
    Limits limits;
    limits.capture_output = true;
    limits.output_limit = config.feed_limit;
    auto finished = run(command, limits, stop);
    if (!finished) return fail("Could not run curl: " + finished.error().message);
    // curl cannot enforce its size limit when the server sends no length.
    if (finished->over_limit) return fail(larger_than_a_release());
    if (finished->exit_code != 0) return fail(curl_failure(finished->exit_code, config.host));
    auto release = read_feed(finished->output);
    if (!release || !valid(*release)) return fail(config.host + " answered, but not with a release");
    return *release;
}

}  // namespace pimo::update
