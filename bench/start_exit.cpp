// A program that only starts and exits, built and linked as the installer is:
// the least time any program takes on this machine, for comparing the
// installer's run on a small host folder with.
int main() {
  return 0;
}
