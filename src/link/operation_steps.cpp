/*
 * Begin defers the first step to a zero-delay timer; Cancel bumps the epoch that tokens compare
 * against.
 */
#include "link/operation_steps.h"

namespace plc {

OperationSteps::OperationSteps(Clock& clock)
    : start_(clock.MakeTimer([this] {
          // Moved out first, so a Begin made inside the step keeps its own first step.
          std::function<void()> first = std::move(first_);
          first_ = nullptr;
          if (first)
              first();
      }))
{}

void OperationSteps::Begin(std::function<void()> first)
{
    first_ = std::move(first);
    start_->Start(0);
}

void OperationSteps::Cancel()
{
    ++*epoch_;
    start_->Stop();
    first_ = nullptr;
}

}  // namespace plc
