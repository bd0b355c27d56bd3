// A user of the system made by a test and removed again, for what must run
// as a user that is not root (a door as its service user): the name is
// this process's own, so that test programs running at once never meet.
// Making and removing users needs root.
#pragma once
#include <string>

namespace korvel::testing {

class ServiceUser {
 public:
  ServiceUser();   // names the user; makes nothing
  ~ServiceUser();  // removes the user (and its group) when it exists
  ServiceUser(const ServiceUser&) = delete;
  ServiceUser& operator=(const ServiceUser&) = delete;

  const std::string& Name() const { return name_; }
  bool Exists() const;

 private:
  std::string name_;
};

bool RunningAsRoot();

}  // namespace korvel::testing
