// The shared data directory with its configuration record, and a real SMTP server that the
// operations reach through the run-time relay override.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kelBaxTestDataDirectory.h"
#include "kelBaxTestSmtpCatcher.h"

class kelBaxOperationsFixture : public kelBaxDataDirectoryTest {
protected:
  void SetUp() override { configuration.projectName = "Projeto"; }

  void TearDown() override {
    catcher_.reset();
    unsetenv("KEL_BAX_SMTP_RELAY_HOST");
    unsetenv("KEL_BAX_SMTP_RELAY_PORT");
  }

  // Points the operations at a fresh catcher (refusing every message when asked).
  KelBaxTestSmtpCatcher &startMailCatcher(bool refuse = false) {
    catcher_ = std::make_unique<KelBaxTestSmtpCatcher>(refuse);
    setenv("KEL_BAX_SMTP_RELAY_HOST", "127.0.0.1", 1);
    setenv("KEL_BAX_SMTP_RELAY_PORT", std::to_string(catcher_->port()).c_str(), 1);
    return *catcher_;
  }

  // The operations suites' name for the data directory's configuration record.
  kelBaxConfigurationOptionsType &configuration = configuration_;

private:
  std::unique_ptr<KelBaxTestSmtpCatcher> catcher_;
};
