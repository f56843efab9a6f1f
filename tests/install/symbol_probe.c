/* A library with one stray export, to show the symbol check rejects it. */
int CE_GetVersion(void);
int tessivar_stray_helper(void);
int CE_GetVersion(void) { return 1; }
int tessivar_stray_helper(void) { return 2; }
