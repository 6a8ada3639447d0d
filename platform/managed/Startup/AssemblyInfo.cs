using System.Reflection;

[assembly: AssemblyTitle("Zorvex.Optira.Startup.Net")]
[assembly: AssemblyVersion("10.0.0.0")]
