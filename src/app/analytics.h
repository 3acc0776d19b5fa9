// The sender of the usage statistics (unit uAnalytics): the installation
// identity, the machine's description, and one TAnalyticsThread per post to
// the analytics endpoint. Posts never hold the program up: the start-of-use
// post is not waited for, the exit post at most for the time given, and a
// post still running at exit is left to end with the process.
//
// Threads: the functions may be called from any thread (the main thread in
// practice); each post runs on its own thread.
#pragma once

#include <cstdint>
#include <string>

// The maker's analytics endpoint. The setting "statsURL" replaces it (a test
// stand-in or a company's own collector); one place decides which is used.
inline constexpr const char* kAnalyticsEndpoint = "https://stats.quavel.ai/analytics.php";
// This program towards the endpoint.
inline constexpr const char* kAnalyticsProgramKey = "5b0e6f2c-8d41-4a97-b3c2-1f9e7a6d2c48";

// The endpoint a setting value names: the value trimmed, else kAnalyticsEndpoint.
std::string AnalyticsEndpointFrom(const std::string& setting);

// The identity of this installation: line 1 of "installation.id" in
// `folder`, made (32 upper-case hexadecimal digits) when missing or empty.
std::string InstallationId(const std::string& folder);
// At start: the file rewritten with the identity and the program's path.
void RefreshInstallationFile(const std::string& folder, const std::string& programPath);

// The machine's description as a JSON object text (only what could be found).
std::string MachineFactsText();

// The body of one post (keys in the endpoint's order).
std::string AnalyticsBody(const std::string& version, const std::string& installation, bool sessionOnly,
                          const std::string& session, const std::string& machine);

// Starts a post and returns at once: `session` and `extra` (facts merged into
// the machine's description) may be empty; the machine is described only
// with `includeMachine`.
void SendUsage(const std::string& endpoint, const std::string& folder, const std::string& version,
               const std::string& session, const std::string& extra, bool includeMachine);
// The exit post: true when the endpoint answered 200 within `timeoutMs`. Only
// the first call of a run posts; later ones return false at once.
bool SendSessionAndWait(const std::string& endpoint, const std::string& folder, const std::string& version,
                        const std::string& session, int timeoutMs);
// Tests: the run's one exit post may be made again.
void ResetExitPostForTesting();
