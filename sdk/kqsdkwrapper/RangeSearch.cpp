/*
 * Runs address-range searches in the background. StartRangeSearch gives each search a thread,
 * whose RunSearch spreads the addresses over up to maxInFlight workers sharing one atomic index.
 * Each worker probes with its own libcurl handle and calls back with every reply. A
 * never-destroyed Searches record lists the search threads, counts probes and transfers for the
 * test counters, and holds the exiting flag. EndSearchesAtExit sets that flag, so transfers abort
 * through OnProgress and no further callback runs. Finished threads are joined by the next start,
 * the rest at exit.
 */
#include "sdk/kqsdkwrapper/RangeSearch.h"

#include "sdk/kqsdkwrapper/HttpLogin.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kqsdkwrapper {

namespace {

// A probe answer is a few hundred bytes; a larger one is no probe answer.
constexpr std::size_t kMaxAnswer = 64 * 1024;

// Collects one probe's body; tooLarge tells a body cut off at kMaxAnswer from one that ended
// normally.
struct Answer
{
    std::string body;
    bool tooLarge = false;
};

size_t OnProbeBody(char* data, size_t size, size_t count, void* user)
{
    auto* answer = static_cast<Answer*>(user);
    const size_t n = size * count;
    // Returning less than n makes libcurl abort the transfer with a write error, so an answer
    // whose total passes 64 KiB fails the probe instead of growing the buffer.
    if (answer->body.size() + n > kMaxAnswer) {
        answer->tooLarge = true;
        return 0;
    }
    answer->body.append(data, n);
    return n;
}

// done is set as the search thread's last step, after its end callback, so a start that sees it
// joins a thread that is about to end.
struct Search
{
    std::thread thread;
    std::atomic<bool> done{false};
};

// Every search started; a finished one is joined by the next start, the rest at process exit.
struct Searches
{
    std::mutex mutex;
    std::list<std::unique_ptr<Search>> list;
    std::atomic<bool> exiting{false};
    std::atomic<int> inFlight{0};
    // maxInFlight is the high-water mark of inFlight, raised only by CountInFlight and lowered
    // only by ResetRangeCounters.
    std::atomic<int> maxInFlight{0};
    std::atomic<int> probesStarted{0};
    std::atomic<int> running{0};
};

Searches& TheSearches()
{
    // Never destroyed: searches may still run while the process exits.
    static Searches* searches = new Searches;
    return *searches;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return aborts the transfer, so at exit a probe in progress ends at its next
    // progress call.
    return TheSearches().exiting ? 1 : 0;
}

// At process exit: every search stops probing and ends without calling back, and its thread is
// joined before libcurl is torn down.
void EndSearchesAtExit()
{
    Searches& searches = TheSearches();
    searches.exiting = true;
    std::list<std::unique_ptr<Search>> list;
    {
        std::lock_guard<std::mutex> lock(searches.mutex);
        // The list is taken out under the lock and joined outside it, so no join runs while this
        // function holds the mutex.
        list.swap(searches.list);
    }
    for (auto& search : list) {
        if (search->thread.joinable()) {
            search->thread.join();
        }
    }
}

void CountInFlight(int delta)
{
    Searches& searches = TheSearches();
    // compare_exchange_weak reloads seen on failure, so the loop retries until the mark is at
    // least now. With seen 3 and now 5 it stores 5, unless another thread has already raised the
    // mark to 5 or more.
    const int now = searches.inFlight += delta;
    int seen = searches.maxInFlight;
    while (now > seen && !searches.maxInFlight.compare_exchange_weak(seen, now)) {
    }
}

// One probe; the reply text when the device answered as a device does.
std::optional<std::string> Probe(CURL* easy, uint32_t address, const RangeSearchOptions& options)
{
    const std::string url =
        "http://" + DottedQuad(address) + ":" + std::to_string(options.port) + kRangeProbePath;
    Answer answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);
    // A worker reuses one handle for all its probes; the reset drops the previous probe's options,
    // including its write target, which pointed at an Answer that no longer exists.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // With no redirect followed, no proxy and plain HTTP only, a probe talks only to the address
    // in its URL.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl's timeouts from using signals, which matters with many threads transferring at
    // once.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kRangeProbeBody);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect.count()));
    // The total limit is connect plus reply: with the defaults of 1000 and 3000 ms, a probe lasts
    // at most 4000 ms.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>((options.connect + options.reply).count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnProbeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    // Progress calls are off unless this is 0; they are what lets OnProgress abort at exit.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);

    ++TheSearches().probesStarted;
    CountInFlight(1);
    const CURLcode result = curl_easy_perform(easy);
    CountInFlight(-1);
    long status = 0;
    // status stays 0 when no response came.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || answer.tooLarge || status != 200) {
        return std::nullopt;
    }
    return ReplyFromProbeAnswer(answer.body.data(), answer.body.size());
}

void RunSearch(const std::optional<AddressRange>& range, const RangeSearchOptions& options,
               kq_search_callback callback, void* user)
{
    Searches& searches = TheSearches();
    if (range) {
        std::atomic<uint32_t> next{0};
        const uint32_t count = range->Count();
        // There is never more than one worker per address: 10 addresses with maxInFlight 64 give
        // 10 workers, and a maxInFlight of 0 or below counts as 1.
        const int workers =
            int(std::min<uint32_t>(count, uint32_t(std::max(1, options.maxInFlight))));
        std::vector<std::thread> threads;
        threads.reserve(std::size_t(workers));
        for (int i = 0; i < workers; ++i) {
            try {
                // Workers capture next, count, range and options by reference. All of these
                // outlive the workers, because every started thread is joined below before
                // RunSearch returns.
                threads.emplace_back([&] {
                    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                             curl_easy_cleanup);
                    if (!easy) {
                        return;
                    }
                    // next++ hands each index to exactly one worker; a worker stops once the index
                    // passes count, or early when exiting is set.
                    for (uint32_t index = next++; index < count && !searches.exiting;
                         index = next++) {
                        const auto reply = Probe(easy.get(), range->first + index, options);
                        if (reply && !searches.exiting) {
                            callback(reply->c_str(), user);
                        }
                    }
                });
            } catch (const std::system_error&) {
                break;  // fewer workers: the others probe the rest
            }
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // The end report comes only after every worker has been joined, so no device reply follows it;
    // at exit it is skipped.
    if (!searches.exiting) {
        callback(nullptr, user);
    }
}

}  // namespace

bool StartRangeSearch(const std::optional<AddressRange>& range, const RangeSearchOptions& options,
                      kq_search_callback callback, void* user)
{
    PrepareTransport();
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(EndSearchesAtExit); });

    Searches& searches = TheSearches();
    std::list<std::unique_ptr<Search>> finished;
    // The lock is held through the joins and the new start. A search thread never takes this
    // mutex, so the joins cannot wait on it.
    std::lock_guard<std::mutex> lock(searches.mutex);
    for (auto it = searches.list.begin(); it != searches.list.end();) {
        if ((*it)->done) {
            // it++ steps past the node before splice moves it, so the loop's iterator stays valid.
            finished.splice(finished.end(), searches.list, it++);
        } else {
            ++it;
        }
    }
    for (auto& search : finished) {
        search->thread.join();
    }
    auto search = std::make_unique<Search>();
    // The thread gets the raw pointer while the list keeps ownership. A Search leaves the list
    // only to be joined before it is freed, so raw outlives its thread.
    Search* raw = search.get();
    // running is raised before the thread exists, so RangeCounters never shows a started search as
    // ended; it is undone when the thread cannot start.
    ++searches.running;
    try {
        // range and options are copied into the thread, so the caller's objects may go away once
        // this returns.
        raw->thread = std::thread([range, options, callback, user, raw] {
            RunSearch(range, options, callback, user);
            --TheSearches().running;
            raw->done = true;
        });
    } catch (const std::system_error&) {
        --searches.running;
        return false;
    }
    searches.list.push_back(std::move(search));
    return true;
}

RangeSearchCounters RangeCounters()
{
    Searches& searches = TheSearches();
    return {searches.probesStarted.load(), searches.maxInFlight.load(), searches.running.load()};
}

void ResetRangeCounters()
{
    Searches& searches = TheSearches();
    searches.probesStarted = 0;
    // The mark restarts at the transfers in flight now, not at 0, so probes still running from
    // earlier searches keep counting.
    searches.maxInFlight = searches.inFlight.load();
}

}  // namespace kqsdkwrapper
