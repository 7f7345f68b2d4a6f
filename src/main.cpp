#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "dispatch.h"

int main(int argc, char** argv) {
  // A closed standard descriptor would let a later open() land on it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int opened = open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return brixel::run_cli(argc, argv);
}
