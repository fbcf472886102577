/* Runs a command and reports its wall time and peak resident memory.
 *
 *   spawn COUNT OUTFILE PROGRAM ARGS...
 *
 * Runs PROGRAM COUNT times one after the other, standard input from
 * /dev/null and standard output into OUTFILE (truncated each time), and
 * prints "SECONDS MAXRSS_KIB STATUS" for the whole series: the total time,
 * the largest peak of one run and the last exit status.  Measuring from a
 * small C program keeps the driver's own memory out of the children's peak.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: spawn COUNT OUTFILE PROGRAM ARGS...\n");
    return 2;
  }
  int count = atoi(argv[1]);
  long peak = 0;
  int status = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (int k = 0; k < count; k++) {
    pid_t pid = fork();
    if (pid < 0) {
      perror("fork");
      return 2;
    }
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      close(in);
      close(out);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    struct rusage ru;
    int st;
    if (wait4(pid, &st, 0, &ru) < 0) {
      perror("wait4");
      return 2;
    }
    if (ru.ru_maxrss > peak) peak = ru.ru_maxrss;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double secs = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.6f %ld %d\n", secs, peak, status);
  return 0;
}
