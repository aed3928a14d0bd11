# Sourced by the end-to-end tests: three releases of a program folder (v1, v2,
# new) and the table of trees a check is tried on, each a copy in trees/ that
# an apply then works on: two old versions, one up to date, one with a file
# of no known version, one with a file missing.
make_releases() {
  mkdir -p v1/bin v2/bin new/bin new/docs
  head -c 30000 /dev/urandom > v1/bin/app.dat
  { cat v1/bin/app.dat; printf 'two'; } > v2/bin/app.dat
  { cat v2/bin/app.dat; printf 'three'; } > new/bin/app.dat
  printf 'readme 1' > v1/readme.txt; printf 'readme 2' > v2/readme.txt; printf 'readme 3' > new/readme.txt
  printf 'notes' > v1/notes.txt; printf 'notes' > v2/notes.txt
  printf 'new docs' > new/docs/guide.txt
}

# Each tree and the status an apply there ends with.
check_trees=(v1:0 v2:0 updated:0 unknown:33 missing:33)
make_check_trees() {
  mkdir -p trees
  cp -r v1 trees/v1; cp -r v2 trees/v2; cp -r new trees/updated
  cp -r v1 trees/unknown; printf 'a build nobody released' > trees/unknown/readme.txt
  cp -r v2 trees/missing; rm trees/missing/bin/app.dat
}
