function post_install(desc)
  % Run by pkg after it has copied the package: moves the module's help
  % file from the package folder into the folder of the compiled module.
  % Octave reads the help of a compiled module from the m-file beside it,
  % and the module's folder comes first on the path, so the help file
  % there neither goes unread nor hides the module.
  found = dir(fullfile(desc.archprefix, "*", "qarsim.mex"));
  if numel(found) != 1
    error("qarsim: the installed module qarsim.mex was not found under %s", desc.archprefix);
  end
  [status, message] = movefile(fullfile(desc.dir, "qarsim.m"), found(1).folder);
  if ! status
    error("qarsim: cannot move the help file beside the module: %s", message);
  end
end
