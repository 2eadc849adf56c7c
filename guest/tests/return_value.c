/* Returns 3 from main: the start-up code hands it to exit, and the
   launcher's exit status shows it. */
int main(void) { return 3; }
