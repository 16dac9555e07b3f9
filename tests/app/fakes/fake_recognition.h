#pragma once
// Text recognition held by the test: a scripted recogniser, and an executor that
// runs each job, on the test's thread, only when the test says so.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/recognition/ocr.h"
#include "app/recognition/worker.h"

namespace pimo::fakes {

// Answers with a scripted function (by default "text of N bytes") and records
// the bytes of every picture it was shown.
class FakeRecogniser final : public ocr::Recogniser {
public:
    ocr::ReadResult read_text(std::span<const std::uint8_t> picture) override {
        pictures.emplace_back(picture.begin(), picture.end());
        if (answer) return answer(picture);
        return "text of " + std::to_string(picture.size()) + " bytes";
    }

    std::function<ocr::ReadResult(std::span<const std::uint8_t>)> answer;
    std::vector<std::vector<std::uint8_t>> pictures;
};

// Holds every job until `finish_next` runs it on the test's thread with the fake
// recogniser and hands its result to the job's continuation.
class ManualExecutor final : public ocr::Executor {
public:
    void run(Work work, Done done) override { jobs.push_back({std::move(work), std::move(done)}); }

    std::size_t waiting() const { return jobs.size(); }
    void finish_next() {
        Job job = std::move(jobs.front());
        jobs.pop_front();
        job.work(recogniser);
        job.done();
    }
    // Finishes jobs, including those the finished ones start, until none waits.
    int finish_all() {
        int finished = 0;
        while (!jobs.empty()) {
            finish_next();
            ++finished;
        }
        return finished;
    }

    struct Job {
        Work work;
        Done done;
    };
    std::deque<Job> jobs;
    FakeRecogniser recogniser;
};

}  // namespace pimo::fakes
