
axios.post('/kivra/post','{"m":"mounted","i":@@HANDLE@@}').then(resp =>{me.procResp(resp.data);});
