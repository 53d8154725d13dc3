/* The least a process can cost: the baseline of quorvelin_paired_runs. */
int main(void) { return 0; }
