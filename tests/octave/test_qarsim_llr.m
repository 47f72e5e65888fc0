function test_qarsim_llr()
  % The test blocks of inst/qarsim_llr.m.
  run_function_tests("qarsim_llr");
end
