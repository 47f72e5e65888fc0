function test_qarsim_ber_merge()
  % The test blocks of inst/qarsim_ber_merge.m.
  run_function_tests("qarsim_ber_merge");
end
